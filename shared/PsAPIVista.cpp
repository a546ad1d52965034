// Run-time binding of GetProcessImageFileNameW and EnumProcessModulesEx; see PsAPIVista.h.
#include "PsAPIVista.h"

#include "Handle.h"

namespace dw {
namespace {

using GetProcessImageFileNameWFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD);
using EnumProcessModulesExFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD, DWORD);

// Looks up two process-status functions once and forwards calls to them. Each wrapper takes its
// pointer from one shared table and either calls through it or fails with an error code it sets
// itself. Members are initialised in declaration order, so the module must stay declared ahead of
// the pointers looked up in it.
struct PsapiVista {
  ScopedModule module{LoadLibraryW(L"PSAPI.dll")};
  GetProcessImageFileNameWFn getProcessImageFileName =
      BindProc<GetProcessImageFileNameWFn>(module.Get(), "GetProcessImageFileNameW");
  EnumProcessModulesExFn enumProcessModulesEx =
      BindProc<EnumProcessModulesExFn>(module.Get(), "EnumProcessModulesEx");
};

// The first caller loads the library; C++ guarantees that concurrent first calls wait for it.
const PsapiVista& Functions() {
  static const PsapiVista functions;
  return functions;
}

}  // namespace

DWORD VistaGetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size) {
  const auto fn = Functions().getProcessImageFileName;
  // The error is set on every call, because the lookup ran only once and its own last error may be
  // long overwritten.
  if (fn == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return fn(process, name, size);
}

BOOL VistaEnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded,
                               DWORD filterFlag) {
  const auto fn = Functions().enumProcessModulesEx;
  if (fn == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(process, modules, bytes, bytesNeeded, filterFlag);
}

}  // namespace dw
