// The libraries the guard loads from its own folder at their first use: the framework library
// (vtframe.dll), the scanning engine (engine.dll, or the framework library while the service's
// pipe is ready) and the interception library (core.dll, or the framework library likewise).
//
// Each choice is made once per process. A library that is missing leaves its operations answering
// empty text, false or 0, and the guard goes on. Loaded libraries stay loaded until the process
// ends: callbacks registered with them may run at any moment until then.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "CoreApi.h"
#include "EngineApi.h"
#include "FrameworkApi.h"

namespace dw::guard {

// Full path of a file in the guard's own folder.
std::wstring OwnFolderFile(const wchar_t* name);

class FrameworkLibrary {
 public:
  static FrameworkLibrary& Instance();

  HMODULE Module() const { return module_; }
  bool IsPipeReady() const;
  bool InitializeClientPipe() const;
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
  // Moves the file into the quarantine under the detection name; the engine's result, 0 without engine.
  int32_t RemoveInfection(const std::wstring& path, const std::wstring& infectionName) const;
  void SetFolders(const std::wstring& temporary, const std::wstring& quarantine) const;

 private:
  EngineLibrary();

  HMODULE module_ = nullptr;
  engine::Exports exports_;
};

// The interception exports of core.dll, or the same names in vtframe.dll while the service's pipe
// is ready (the service then runs interception and relays its questions to this process).
class InterceptionLibrary {
 public:
  static InterceptionLibrary& Instance();

  bool Loaded() const { return startIds_ != nullptr && stopIds_ != nullptr; }
  bool FromFramework() const { return fromFramework_; }
  void RegisterCallbacks(core::BehaviorCallback behavior, core::OnExecCallback onExec) const;
  bool StartIDS() const;
  bool StopIDS() const;

 private:
  InterceptionLibrary();

  bool fromFramework_ = false;
  core::StartIDSFn startIds_ = nullptr;
  core::StopIDSFn stopIds_ = nullptr;
  core::RegisterCallbackFn registerCallback_ = nullptr;
  core::RegisterOnExecCallbackFn registerOnExec_ = nullptr;
};

}  // namespace dw::guard
