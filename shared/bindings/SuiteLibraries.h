// The outside libraries a program of the suite loads from its own folder at their first use: the
// framework library (vtframe.dll) and the scanning engine (engine.dll, or the framework library
// while the service's pipe is ready, which then scans inside the service).
//
// Whether the framework library serves is decided once per process (LibraryChoice.h). A library
// that is missing leaves its operations answering empty text, false or 0, and the program goes on. Loaded libraries stay loaded until the process
// ends: callbacks registered with them may run at any moment until then.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "EngineApi.h"
#include "FrameworkApi.h"
#include "LibraryChoice.h"

namespace dw {

class FrameworkLibrary {
 public:
  static FrameworkLibrary& Instance();

  HMODULE Module() const { return module_; }
  bool IsPipeReady() const;
  bool InitializeClientPipe() const;
  // The programs an update asked to start again, bar-delimited, relative to the program folder.
  std::wstring ApplicationsList() const;
  // Above 0: modules an update moved aside wait for their programs to start again; above 1: the
  // service's too. 0 without the library.
  int UpdateStatus() const;
  // Stops and starts the protection service; false without the library.
  bool RestartService() const;
  // The executable of the process as the service (or the library itself) finds it; empty when unknown.
  std::wstring ProcessFilename(DWORD processId) const;
  // Plain string values under a predefined root (HKEY_CURRENT_USER and friends).
  std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name) const;
  bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) const;
  bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) const;

 private:
  FrameworkLibrary();
  std::wstring TakeText(wchar_t* text) const;

  HMODULE module_ = nullptr;
  framework::Exports exports_;
};

class EngineLibrary {
 public:
  static EngineLibrary& Instance();

  bool Loaded() const { return module_ != nullptr; }
  // The dialer category of the file (1, 2, 3, 10, 100); 0 when it is none or the engine is missing.
  int32_t DialerFileScan(const std::wstring& path) const;
  // Moves the object (kind 2: a process's program) into the quarantine under the detection name;
  // the engine's result, 0 without engine.
  int32_t RemoveInfection(const std::wstring& path, const std::wstring& infectionName, uint8_t kind = 0) const;
  void SetFolders(const std::wstring& temporary, const std::wstring& quarantine) const;
  // The engine's own exports, for the scans; rows the engine lacks (or all, without engine) are null.
  const engine::Exports& Exports() const { return exports_; }

 private:
  EngineLibrary();

  HMODULE module_ = nullptr;
  engine::Exports exports_;
};

}  // namespace dw
