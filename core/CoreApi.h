// Public interface of core.dll: the callbacks a host registers and the exported functions.
//
// Error contract: no export lets an exception out; each returns its documented value instead.
// Hosts load the library at run time and look the exports up by these names (stdcall,
// undecorated).
#pragma once

#include <windows.h>

#include <cstdint>

namespace dw::core {

// Asked for each behaviour event and each open-process check (event 253). The low byte of the
// result is the answer code: 1 allow, 0 deny, 255 deny and end the process. The two reserved
// arguments are always 0.
using BehaviorCallback = int32_t(WINAPI*)(BYTE event, DWORD processId, int32_t reserved1, int32_t reserved2);

// Asked for each program that starts, with the full path of its executable. 0 means the program
// must not run; any other value lets it run.
using OnExecCallback = int32_t(WINAPI*)(const wchar_t* programPath);

// Types of the exports, for GetProcAddress.
using StartIDSFn = int32_t(WINAPI*)();
using StopIDSFn = int32_t(WINAPI*)();
using RegisterCallbackFn = BehaviorCallback(WINAPI*)(BehaviorCallback callback);
using RegisterOnExecCallbackFn = OnExecCallback(WINAPI*)(OnExecCallback callback);
using CheckFileLayoutWFn = int32_t(WINAPI*)(const wchar_t* path, int32_t reserved);
using CheckFileLayoutFn = int32_t(WINAPI*)(const char* path, int32_t reserved);

}  // namespace dw::core

extern "C" {

// Switches interception on: on 32-bit Windows the event queue and the hook library in every
// process the core can open (Injection.h says which); for a 32-bit host on 64-bit Windows the
// process-start notifier and its watcher. 1 when interception runs, 0 when the hook library could
// not be loaded everywhere it should (the queue and the processes that have it stay as they are).
int32_t WINAPI StartIDS();

// Switches interception off: the hook library out of every process (waiting calls answered first)
// and the queue closed, or the notifier and watcher stopped. 1 when no process keeps the library.
int32_t WINAPI StopIDS();

// Replaces the behaviour callback (null empties the slot) and returns the pointer passed in.
// Takes effect from the next event record on.
dw::core::BehaviorCallback WINAPI RegisterCallback(dw::core::BehaviorCallback callback);

// Replaces the on-execute callback (null empties the slot) and returns the pointer passed in.
dw::core::OnExecCallback WINAPI RegisterOnExecCallback(dw::core::OnExecCallback callback);

// 1 when the executable looks packed (its first section with raw data has an entropy above 6.75
// bits per byte), 0 otherwise, also when it cannot be read or is no PE file. `reserved` is ignored.
int32_t WINAPI CheckFileLayoutW(const wchar_t* path, int32_t reserved);

// As CheckFileLayoutW, for a path in the system code page.
int32_t WINAPI CheckFileLayout(const char* path, int32_t reserved);

}  // extern "C"
