// Starting a child that was created suspended with the hook library loaded by the child's own
// first thread, instead of by a thread the parent creates in it and waits for.
//
// Calls queued to a thread that has not run yet (asynchronous procedure calls) run as it starts:
// after the loader has set the process up and before the program's entry point. The first thread
// of the child is given, in this order:
//   LoadLibraryW(path)                            the library loads and starts its start-up thread
//   VirtualFree(path, 0, MEM_RELEASE)             the copy of the path goes
//   SetEvent(loading)                             the load is over
//   WaitForSingleObjectEx(hold, holdMs, FALSE)    the thread holds until the library's start-up
//                                                 reports its hooks active
//   CloseHandle(hold), CloseHandle(loading)       the child keeps none of the parent's handles
// so the program's own code begins only once the hooks are in place, as with a remote load, but
// without a thread to create, start and end in the child before the program can run.
//
// Both events are unnamed ones of the parent, placed in the child as handles of its own. Once
// "loading" is set the parent hands the library its data with the hold among it (Handover's
// release): the library sets it when its hooks are active, and the child goes on by itself while
// the parent returns at once. A load that fails must not leave the child holding: the parent sets
// the hold itself when the library is not in the child.
//
// Error contract: nothing throws; false means nothing was queued and the child is still suspended
// (the caller then loads the library by a remote thread). Win32 only; this code runs inside every
// hooked process.
#pragma once

#include <windows.h>

#include "RemoteLibrary.h"

namespace dw::inject {

// Loads `path` into the child (`process` opened with kInjectRights and PROCESS_DUP_HANDLE, `thread`
// its first thread, created suspended, with THREAD_SET_CONTEXT and THREAD_SUSPEND_RESUME, `threadId`
// that thread's id) through
// queued calls, resumes the child, and returns once the library reports ready or is found in the
// child (or the load failed, or the child ended, or kInjectTimeoutMs passed). The child holds for
// `holdMs` at most. Once the library is attached it is handed `handover`, as after a remote load
// (it waits for that before its start-up asks anything). The child
// must be of this process's bitness (the caller has asked OtherBitness): the queued calls are this
// process's own kernel32 addresses.
bool StartWithLibrary(HANDLE process, HANDLE thread, DWORD threadId, const wchar_t* path, const Handover& handover,
                      DWORD holdMs) noexcept;

}  // namespace dw::inject
