// Texts that the libraries hand to their callers.
//
// Freed texts are copies in local memory, so that either library's FreeLocalString or
// FreeMemQuarantine gives them back, whichever the caller binds. Texts the caller does not free
// live in a buffer of the calling thread until that thread's next such call.
#pragma once

#include <string>

namespace dw::quarantine {

// A zero-terminated copy in local memory; null when memory runs out.
wchar_t* NewLocalText(const std::wstring& text);
void FreeLocalText(void* text);

// The text in the calling thread's buffer for texts that are not freed.
const wchar_t* ThreadText(std::wstring text);

}  // namespace dw::quarantine
