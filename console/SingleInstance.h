// The console's single-instance mutex "vantrel_DialWard": taken at start, released before the
// console starts itself again (elevated, or without the service for network shares).
#pragma once

namespace dw::console {

inline constexpr wchar_t kConsoleMutexName[] = L"vantrel_DialWard";

// False when another console holds the mutex (or it cannot be made).
bool AcquireSingleInstance();
void ReleaseSingleInstance();

}  // namespace dw::console
