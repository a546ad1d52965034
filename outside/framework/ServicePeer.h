// vtframe.dll: whether the process at the other end of a pipe is the suite's service.
//
// The pipe's name is known to every program, so another process could create it before the
// service does and collect what clients send (masked settings, paths) or answer their questions.
// The library therefore talks only to "vthost.exe" from its own folder, running as a service or as
// this process's user. Systems without a way to name a pipe's server process (before Windows
// Vista) cannot be checked; there the pipe is trusted.
#pragma once

#include <windows.h>

#include <string>

namespace dw::framework {

// The full path of the executable of the pipe's server process; empty when it cannot be told.
// `checkable` is false when this system has no way to ask; `serverProcessId`, when given, receives
// the server's process id once it is known.
std::wstring PipeServerProgram(HANDLE pipe, bool& checkable, DWORD* serverProcessId = nullptr);

// Whether the pipe's server runs `expectedProgram` (compared without case, long path forms).
bool IsExpectedServer(HANDLE pipe, const std::wstring& expectedProgram);

}  // namespace dw::framework
