// Whether the process at the other end of a pipe may be trusted with this process's questions: a
// service (session 0) or a process of the same user. Another user's process could squat a pipe name
// that everybody knows; it gets no say.
//
// Only kernel32 and ntdll are used (the token calls looked up in ntdll at run time), so the hook
// library may call it.
#pragma once

#include <windows.h>

namespace dw {

// True for a process in session 0 or one whose token names the same user as this process's;
// false when the process cannot be asked (gone, or no right to look).
bool IsServiceOrSameUser(DWORD processId);

}  // namespace dw
