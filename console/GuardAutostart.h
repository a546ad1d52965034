// The guard's autostart: the HKLM Run value "Vantrel DialWard" that starts "vtdwsentry.exe" with
// Windows, read and written for the console's Preferences and the wizard's Dialer Prevention page.
#pragma once

#include <string>

namespace dw::console {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"Vantrel DialWard";

// The Run value as text; empty when it is missing or not a string.
std::wstring ReadAutostartValue();

// Whether the value is the guard's autostart command and the guard's program exists.
bool AutostartIsSet(const std::wstring& guardPath);

// Writes the command (quoted guard path and " /d=60") when `wanted` and the guard's program exists;
// otherwise deletes the value. True when the command was written.
bool StoreAutostart(bool wanted, const std::wstring& guardPath);

bool PlainFileExists(const std::wstring& path);

}  // namespace dw::console
