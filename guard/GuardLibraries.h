// The interception library the guard loads from its own folder at its first use (core.dll, or the
// framework library while the service's pipe is ready), beside the framework library and the
// engine that every program of the suite loads (SuiteLibraries.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "CoreApi.h"
#include "SuiteLibraries.h"

namespace dw::guard {

using dw::EngineLibrary;
using dw::FrameworkLibrary;
using dw::LoadOwnLibrary;
using dw::OwnFolderFile;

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
