// core.dll's exported functions: callback registration and the packed-executable test.
#include <windows.h>

#include <string>

#include "Callbacks.h"
#include "CoreApi.h"
#include "FileLayout.h"

using dw::core::BehaviourCallback;
using dw::core::OnExecCallback;

extern "C" {

BehaviourCallback WINAPI RegisterCallback(BehaviourCallback callback) {
  dw::core::SetBehaviourCallback(callback);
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
