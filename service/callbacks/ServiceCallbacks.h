// The service's side of the callbacks that the interception core, the files monitor, the scanning
// engine and the update library call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace dw::service {

// Interception core: a behaviour event of a process, and a program that starts.
int32_t WINAPI OnIDSCallback(BYTE id, DWORD processId, int32_t reserved1, int32_t reserved2);
int32_t WINAPI OnExecCallback(const wchar_t* path);
// Files monitor: an event on a watched file.
int32_t OnFMCallBack(uint8_t id, const std::wstring& path);
// Scanning engine, during a scan that a client's command runs: relayed to that client.
int32_t WINAPI EngineMessageHandler(uint8_t type, const wchar_t* text);
int32_t WINAPI EngineInfectionHandler(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind);
// Update library: reports of the running job, relayed to the client that started it.
int32_t WINAPI UpdateHandler(int32_t code, const wchar_t* text);

}  // namespace dw::service
