// Public interface of core.dll: the callbacks a host registers and the exported functions.
//
// Error contract: no export lets an exception out; each returns its documented value instead.
// Hosts load the library at run time and bind the exports by these names (stdcall, undecorated):
// dw::core::Exports::Bind. The list below is the library's whole export list; the build compares
// it with core.def.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ExportList.h"

namespace dw::core {

// Asked for each behaviour event and each open-process check (event 253). The low byte of the
// result is the answer code: 1 allow, 0 deny, 255 deny and end the process. The two reserved
// arguments are always 0.
using BehaviorCallback = int32_t(WINAPI*)(BYTE event, DWORD processId, int32_t reserved1, int32_t reserved2);

// Asked for each program that starts, with the full path of its executable. 0 means the program
// must not run; any other value lets it run.
using OnExecCallback = int32_t(WINAPI*)(const wchar_t* programPath);

}  // namespace dw::core

// StartIDS: switches interception on: on 32-bit Windows the event queue and the hook library in
//   every process the core can open; for a 32-bit host on 64-bit Windows the process-start notifier
//   and its watcher. 1 when interception runs, 0 when the hook library could not be loaded
//   everywhere it should (the queue and the processes that have it stay as they are).
// StopIDS: switches interception off: the hook library out of every process (waiting calls
//   answered first) and the queue closed, or the notifier and watcher stopped. 1 when no process
//   keeps the library.
// RegisterCallback: replaces the behaviour callback (null empties the slot) and returns the pointer
//   passed in. Takes effect from the next event record on.
// RegisterOnExecCallback: replaces the on-execute callback (null empties the slot) and returns the
//   pointer passed in.
// CheckFileLayoutW: 1 when the executable looks packed (its first section with raw data has an
//   entropy above 6.75 bits per byte), 0 otherwise, also when it cannot be read or is no PE file.
//   `reserved` is ignored.
// CheckFileLayout: as CheckFileLayoutW, for a path in the system code page.
#define DW_CORE_EXPORTS(X)                                                                             \
  X(StartIDS, int32_t, ())                                                                             \
  X(StopIDS, int32_t, ())                                                                              \
  X(RegisterCallback, dw::core::BehaviorCallback, (dw::core::BehaviorCallback callback))                \
  X(RegisterOnExecCallback, dw::core::OnExecCallback, (dw::core::OnExecCallback callback))              \
  X(CheckFileLayoutW, int32_t, (const wchar_t* path, int32_t reserved))                                \
  X(CheckFileLayout, int32_t, (const char* path, int32_t reserved))

namespace dw::core {
DW_EXPORT_TABLE(Exports, DW_CORE_EXPORTS)
}  // namespace dw::core
