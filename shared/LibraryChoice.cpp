// The process's one choice between the framework library and the local libraries; see
// LibraryChoice.h.
#include "LibraryChoice.h"

#include "BindProc.h"
#include "FileSystem.h"

namespace dw {

std::wstring OwnFolderFile(const wchar_t* name) {
  return ModuleFolderOf(reinterpret_cast<const void*>(&OwnFolderFile)) + name;
}

HMODULE LoadOwnLibrary(const wchar_t* name) {
  const std::wstring path = OwnFolderFile(name);
  // The altered search order lets the library find its own companions in the program's folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE FrameworkModule() {
  // Function-local statics are initialised once even when threads race to the first use.
  static const HMODULE module = LoadOwnLibrary(L"vtframe.dll");
  return module;
}

bool ServedByFramework() {
  static const bool served = [] {
    using IsPipeReadyFn = BOOL(WINAPI*)();
    const auto isPipeReady = BindProc<IsPipeReadyFn>(FrameworkModule(), "IsPipeReady");
    return isPipeReady != nullptr && isPipeReady() != FALSE;
  }();
  return served;
}

}  // namespace dw
