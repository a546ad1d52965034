// The guard's run-time libraries; see GuardLibraries.h.
#include "GuardLibraries.h"

#include "BindProc.h"
#include "FileSystem.h"

namespace dw::guard {

namespace {

HMODULE LoadOwnLibrary(const wchar_t* name) {
  const std::wstring path = OwnFolderFile(name);
  // The altered search order lets the library find its own companions in the guard's folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The framework library's registry exports name their root by the HKEY's number.
uint32_t RootNumber(HKEY root) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)); }

}  // namespace

std::wstring OwnFolderFile(const wchar_t* name) { return ModuleFolderOf(reinterpret_cast<const void*>(&OwnFolderFile)) + name; }

// --- vtframe.dll ---

FrameworkLibrary& FrameworkLibrary::Instance() {
  static FrameworkLibrary library;
  return library;
}

FrameworkLibrary::FrameworkLibrary() : module_(LoadOwnLibrary(L"vtframe.dll")) {
  if (module_) exports_.Bind(module_);  // rows it lacks stay null and answer as missing
}

std::wstring FrameworkLibrary::TakeText(wchar_t* text) const {
  if (text == nullptr) return {};
  std::wstring copy(text);
  if (exports_.FreeLocalString) {
    exports_.FreeLocalString(text);
  } else if (exports_.FreeMemPWideChar) {
    exports_.FreeMemPWideChar(text);
  }
  return copy;
}

bool FrameworkLibrary::IsPipeReady() const { return exports_.IsPipeReady && exports_.IsPipeReady() != FALSE; }

bool FrameworkLibrary::InitializeClientPipe() const {
  return exports_.InitializeClientPipe && exports_.InitializeClientPipe(0, 0) != FALSE;
}

std::wstring FrameworkLibrary::ProcessFilename(DWORD processId) const {
  if (!exports_.GetProcessFilenameFromService) return {};
  return TakeText(exports_.GetProcessFilenameFromService(processId));
}

std::wstring FrameworkLibrary::ReadString(HKEY root, const std::wstring& key, const std::wstring& name) const {
  if (!exports_.ReadStringKey) return {};
  return TakeText(exports_.ReadStringKey(RootNumber(root), key.c_str(), name.c_str()));
}

bool FrameworkLibrary::WriteString(HKEY root, const std::wstring& key, const std::wstring& name,
                                   const std::wstring& text) const {
  return exports_.WriteStringKey &&
         exports_.WriteStringKey(RootNumber(root), key.c_str(), name.c_str(), text.c_str()) != FALSE;
}

bool FrameworkLibrary::DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) const {
  return exports_.DeleteRegistryKey && exports_.DeleteRegistryKey(RootNumber(root), key.c_str(), name.c_str()) != FALSE;
}

// --- engine ---

EngineLibrary& EngineLibrary::Instance() {
  static EngineLibrary library;
  return library;
}

EngineLibrary::EngineLibrary() {
  FrameworkLibrary& framework = FrameworkLibrary::Instance();
  module_ = framework.IsPipeReady() ? framework.Module() : LoadOwnLibrary(L"engine.dll");
  if (!module_) return;
  exports_.Bind(module_);
  if (exports_.LoadEngineLibrary) exports_.LoadEngineLibrary();
}

int32_t EngineLibrary::DialerFileScan(const std::wstring& path) const {
  return exports_.DialerFileScan ? exports_.DialerFileScan(path.c_str()) : 0;
}

int32_t EngineLibrary::RemoveInfection(const std::wstring& path, const std::wstring& infectionName) const {
  return exports_.RemoveInfection ? exports_.RemoveInfection(0, path.c_str(), infectionName.c_str(), 0, 1) : 0;
}

void EngineLibrary::SetFolders(const std::wstring& temporary, const std::wstring& quarantine) const {
  if (exports_.SetTemporaryDirectoryPath) exports_.SetTemporaryDirectoryPath(temporary.c_str());
  if (exports_.SetQuarantineDirectoryPath) exports_.SetQuarantineDirectoryPath(quarantine.c_str());
}

// --- interception ---

InterceptionLibrary& InterceptionLibrary::Instance() {
  static InterceptionLibrary library;
  return library;
}

InterceptionLibrary::InterceptionLibrary() {
  FrameworkLibrary& framework = FrameworkLibrary::Instance();
  HMODULE module = nullptr;
  if (framework.Module() && framework.IsPipeReady()) {
    module = framework.Module();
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

bool InterceptionLibrary::StartIDS() const { return startIds_ && startIds_() != 0; }

bool InterceptionLibrary::StopIDS() const { return stopIds_ && stopIds_() != 0; }

}  // namespace dw::guard
