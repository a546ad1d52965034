// Notices the moment a top-level window of a given class (in any process) becomes visible, and
// reads the benchmark clock then.
//
// It polls: window events (EVENT_OBJECT_SHOW) of other processes do not reach an out-of-context
// hook under Wine, so there is no event to wait for. A check (FindWindowW, IsWindowVisible) runs
// every kPollMicroseconds; in between the thread yields its processor without calling the window
// server, so that the server calls of the program being watched are not slowed by the watch.
#pragma once

#include <windows.h>

namespace dw::bench {

inline constexpr double kPollMicroseconds = 250.0;

struct ShownWindow {
  HWND window = nullptr;
  double at = 0.0;  // dw::bench::Seconds() at the first check that saw it visible
};

// Polls until a visible top-level window of `className` (and `caption`, when given) exists, `stop`
// (optional) is set or `limitMs` pass; the window is null in the two latter cases.
ShownWindow WaitUntilShown(const wchar_t* className, const wchar_t* caption, DWORD limitMs, HANDLE stop = nullptr);

}  // namespace dw::bench
