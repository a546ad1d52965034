// Loads an outside library from the test's folder by name, as the suite's programs do, and finds
// its stdcall exports by their plain names.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"
#include "ScratchFolder.h"

namespace dwtest {

template <typename Signature>
struct Stdcall;
template <typename Result, typename... Args>
struct Stdcall<Result(Args...)> {
  using Type = Result(WINAPI*)(Args...);
};

class OutsideLibrary {
 public:
  explicit OutsideLibrary(const std::wstring& fileName) : module_(LoadLibraryW((ExeFolder() + fileName).c_str())) {}

  bool Loaded() const { return module_.Valid(); }
  HMODULE Module() const { return module_.Get(); }

  // The export, or null when the library lacks it.
  template <typename Signature>
  typename Stdcall<Signature>::Type Export(const char* name) const {
    return reinterpret_cast<typename Stdcall<Signature>::Type>(
        reinterpret_cast<void*>(GetProcAddress(module_.Get(), name)));
  }

  static std::wstring ExeFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
  }

 private:
  dw::ScopedModule module_;
};

}  // namespace dwtest
