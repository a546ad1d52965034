// vtframe.dll: how a caller's thread waits inside the library.
//
// A host may carry a handler call over to its window thread with SendMessage (the console does
// so for scan progress). If that window thread is itself waiting in this library, for the request
// lock or for a reply, the handler call would never be delivered; so a thread that has windows
// handles the messages sent to it while it waits. Posted messages stay queued.
#pragma once

#include <windows.h>

namespace dw::framework {

// Waits without time-out for one of the handles; returns WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 +
// index, or WAIT_FAILED.
DWORD WaitForAny(const HANDLE* handles, DWORD count);

// As above, but gives up after `milliseconds` with WAIT_TIMEOUT.
DWORD WaitForAny(const HANDLE* handles, DWORD count, DWORD milliseconds);

}  // namespace dw::framework
