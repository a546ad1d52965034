// vtframe.dll: the callbacks a host registers with the library.
//
// The library hands every service message that concerns this process to the callback registered
// for it and returns the callback's result to the service. Callbacks run on the library's message
// thread, while the thread that made the request (a scan, say) waits for its reply; a callback
// that shows a window marshals as it needs. A callback may call the library again: that call is
// served through the service when no other request of this process is under way, and otherwise
// fails at once (registry calls then use the registry directly, GetProcessFilenameFromService
// looks the process up itself).
#pragma once

#include <windows.h>

#include <cstdint>

namespace dw::framework {

// Engine progress and file messages; non-zero asks the running scan to stop.
using MessageHandler = int32_t(WINAPI*)(uint8_t type, const wchar_t* text);
// An engine detection: object type, object, detection name, dialer kind.
using InfectionHandler = int32_t(WINAPI*)(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind);
// Update progress: 0 lets the update job go on, anything else stops it.
using UpdateHandler = int32_t(WINAPI*)(int32_t code, const wchar_t* text);
// An interception question about a behaviour of a process; the low byte is the answer code.
using BehaviorCallback = int32_t(WINAPI*)(BYTE event, DWORD processId, int32_t reserved1, int32_t reserved2);
// An interception question about a starting program; 0 stops it, anything else lets it run.
using OnExecCallback = int32_t(WINAPI*)(const wchar_t* programPath);
// A change seen by the service's files monitor: its event id and the file.
using FilesMonitorCallback = int32_t(WINAPI*)(uint8_t event, const wchar_t* path);

}  // namespace dw::framework
