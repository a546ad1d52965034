// core.dll's exported functions: interception start and stop, callback registration and the
// packed-executable test.
#include <windows.h>

#include <string>

#include "Callbacks.h"
#include "CoreExports.h"
#include "DriverMode.h"
#include "FileLayout.h"
#include "Injection.h"
#include "Interception.h"
#include "OsUnit.h"

using dw::core::BehaviorCallback;
using dw::core::OnExecCallback;

extern "C" {

// The mode is asked at every start and stop; IsWow64 remembers its one answer.
int32_t WINAPI StartIDS() try {
  if (dw::IsWow64()) return dw::core::StartDriverMode() ? 1 : 0;
  // Without its own queue the hook library would ask whoever serves the queue's name: no queue, no
  // injection.
  if (!dw::core::StartQueue()) return 0;
  return dw::core::StartInjection() ? 1 : 0;
} catch (...) {
  return 0;
}

int32_t WINAPI StopIDS() try {
  if (dw::IsWow64()) return dw::core::StopDriverMode() ? 1 : 0;
  dw::core::StopSweep();
  // The library leaves first, the queue after it: while a process still has its hooks, each of its
  // questions reaches the host, which answers it; without the queue the library would let the
  // operation run unasked. A process takes its hooks out as soon as the unhook event is set, and a
  // call still waiting for an answer gets it from the queue that still runs; one that waits longer
  // than the removal's bounded waits keeps the library (its hooks out) and is answered "denied"
  // when the queue goes.
  const bool removed = dw::core::UninjectAll();
  dw::core::StopQueue();
  return removed ? 1 : 0;
} catch (...) {
  return 0;
}

BehaviorCallback WINAPI RegisterCallback(BehaviorCallback callback) {
  dw::core::SetBehaviorCallback(callback);
  return callback;
}

OnExecCallback WINAPI RegisterOnExecCallback(OnExecCallback callback) {
  dw::core::SetOnExecCallback(callback);
  return callback;
}

int32_t WINAPI CheckFileLayoutW(const wchar_t* path, int32_t /*reserved*/) {
  return dw::LooksPacked(path) ? 1 : 0;
}

int32_t WINAPI CheckFileLayout(const char* path, int32_t reserved) try {
  if (path == nullptr) return 0;
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return 0;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length) <= 0) return 0;
  return CheckFileLayoutW(wide.c_str(), reserved);
} catch (...) {
  return 0;
}

}  // extern "C"
