// The guard's run-time libraries; see GuardLibraries.h.
#include "GuardLibraries.h"

#include "BindProc.h"
#include "FileSystem.h"

namespace dw::guard {

// --- interception ---

InterceptionLibrary& InterceptionLibrary::Instance() {
  // Built at the first call, so the choice between the two libraries is made once and holds until
  // the process ends.
  static InterceptionLibrary library;
  return library;
}

InterceptionLibrary::InterceptionLibrary() {
  HMODULE module = nullptr;
  if (ServedByFramework()) {
    module = FrameworkModule();
    fromFramework_ = true;
  } else {
    module = LoadOwnLibrary(L"core.dll");
  }
  if (!module) return;
  startIds_ = BindProc<core::StartIDSFn>(module, "StartIDS");
  stopIds_ = BindProc<core::StopIDSFn>(module, "StopIDS");
  registerCallback_ = BindProc<core::RegisterCallbackFn>(module, "RegisterCallback");
  registerOnExec_ = BindProc<core::RegisterOnExecCallbackFn>(module, "RegisterOnExecCallback");
  if (const auto loadCore = BindProc<framework::LoadCoreLibraryFn>(module, "LoadCoreLibrary")) loadCore();
}

void InterceptionLibrary::RegisterCallbacks(core::BehaviorCallback behavior, core::OnExecCallback onExec) const {
  if (registerCallback_) registerCallback_(behavior);
  if (registerOnExec_) registerOnExec_(onExec);
}

// False both when the export is missing and when the library itself answers 0.
bool InterceptionLibrary::StartIDS() const { return startIds_ && startIds_() != 0; }

bool InterceptionLibrary::StopIDS() const { return stopIds_ && stopIds_() != 0; }

}  // namespace dw::guard
