// Process-status calls of Vista and later, bound at run time so that programs still load on XP.
//
// Both are looked up in "PSAPI.dll" on the first call (once per process, safe from any thread) and
// the library stays loaded. Where the system lacks a call it fails with ERROR_PROC_NOT_FOUND.
// The names differ from the SDK's on purpose: <psapi.h> turns those into kernel32 "K32" macros.
#pragma once

#include <windows.h>

#include "BindProc.h"

namespace dw {

// As GetProcessImageFileNameW: the executable's device path into name[0..size); the length
// written, or 0 on failure.
DWORD VistaGetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size);

// As EnumProcessModulesEx: module handles of the process filtered by filterFlag (LIST_MODULES_*);
// bytesNeeded receives the size of the whole list.
BOOL VistaEnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded,
                               DWORD filterFlag);

}  // namespace dw
