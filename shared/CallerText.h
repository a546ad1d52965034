// Texts the outside libraries hand to their callers.
//
// Texts the caller releases (FreeMemPWideChar, FreeLocalString, FreeMemQuarantine, which all do
// the same in every library) are zero-terminated copies in local memory, so that whichever library's
// release the caller binds gives them back. Texts the caller does not release, as the engine's
// GetExtensionList and PackSubmitFile have them, live in a buffer of the calling thread until that
// thread's next such call.
#pragma once

#include <string>

namespace dw {

// A zero-terminated copy in local memory; null only when memory runs out.
wchar_t* NewCallerText(const std::wstring& text);
void FreeCallerText(void* text);

// The text in the calling thread's buffer for texts that are not released.
const wchar_t* ThreadText(std::wstring text);

// A caller's zero-terminated argument; null reads as empty.
inline std::wstring Argument(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace dw
