// vtframe.dll: waits that keep sent messages flowing; see CallerWait.h.
#include "CallerWait.h"

namespace dw::framework {

DWORD WaitForAny(const HANDLE* handles, DWORD count) { return WaitForAny(handles, count, INFINITE); }

DWORD WaitForAny(const HANDLE* handles, DWORD count, DWORD milliseconds) {
  if (!IsGUIThread(FALSE)) return WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD left = INFINITE;
    if (milliseconds != INFINITE) {
      // Unsigned differences of tick counts stay right across the counter's wrap.
      const DWORD spent = GetTickCount() - started;
      left = spent >= milliseconds ? 0 : milliseconds - spent;
    }
    const DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + count) return result;
    // Delivers the messages sent to this thread; nothing is removed from its posted queue.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace dw::framework
