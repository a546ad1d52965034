// vtframe.dll: texts handed to callers.
//
// Texts the caller releases (FreeMemPWideChar, FreeLocalString, FreeMemQuarantine, which all do
// the same) are zero-terminated copies in local memory. Texts the caller does not release, as the
// engine's GetExtensionList and PackSubmitFile have them, live in a buffer of the calling thread
// until that thread's next such call.
#pragma once

#include <string>

namespace dw::framework {

// Null only when memory runs out.
wchar_t* NewCallerText(const std::wstring& text);
void FreeCallerText(void* text);

const wchar_t* ThreadText(std::wstring text);

// A caller's zero-terminated argument; null reads as empty.
inline std::wstring Argument(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace dw::framework
