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
  // Closing the queue first answers every waiting call (or breaks its pipe), so that each returns
  // through its detour and no library is held in a process by a call that waits for us.
  dw::core::StopQueue();
  return dw::core::UninjectAll() ? 1 : 0;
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
