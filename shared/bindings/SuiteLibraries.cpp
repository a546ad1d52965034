// The suite's outside libraries; see SuiteLibraries.h.
#include "SuiteLibraries.h"

#include "BindProc.h"
#include "FileSystem.h"

namespace dw {

namespace {

// The framework library's registry exports name their root by the HKEY's number.
uint32_t RootNumber(HKEY root) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)); }

}  // namespace

// --- vtframe.dll ---

FrameworkLibrary& FrameworkLibrary::Instance() {
  // Built at the first call and kept, so a failed load is not tried again in this process.
  static FrameworkLibrary library;
  return library;
}

FrameworkLibrary::FrameworkLibrary() : module_(FrameworkModule()) {
  if (module_) exports_.Bind(module_);  // rows it lacks stay null and answer as missing
}

std::wstring FrameworkLibrary::TakeText(wchar_t* text) const {
  if (text == nullptr) return {};
  // The copy must come before the release, and the release must go through the library's own
  // export, because the text came from the library's allocator.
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

std::wstring FrameworkLibrary::ApplicationsList() const {
  if (!exports_.GetApplicationsList) return {};
  return TakeText(exports_.GetApplicationsList());
}

int FrameworkLibrary::UpdateStatus() const { return exports_.GetUpdateStatus ? exports_.GetUpdateStatus() : 0; }

bool FrameworkLibrary::RestartService() const { return exports_.RestartService && exports_.RestartService(); }

std::wstring FrameworkLibrary::ProcessFilename(DWORD processId) const {
  if (!exports_.GetProcessFilenameFromService) return {};
  return TakeText(exports_.GetProcessFilenameFromService(processId));
}

std::wstring FrameworkLibrary::ReadString(HKEY root, const std::wstring& key, const std::wstring& name) const {
  // A missing export reads as empty text, so callers cannot tell it from a value stored empty.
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
  module_ = ServedByFramework() ? FrameworkModule() : LoadOwnLibrary(L"engine.dll");
  if (!module_) return;
  exports_.Bind(module_);
  if (exports_.LoadEngineLibrary) exports_.LoadEngineLibrary();
}

int32_t EngineLibrary::DialerFileScan(const std::wstring& path) const {
  return exports_.DialerFileScan ? exports_.DialerFileScan(path.c_str()) : 0;
}

int32_t EngineLibrary::RemoveInfection(const std::wstring& path, const std::wstring& infectionName, uint8_t kind) const {
  // The export takes the kind first, while this method takes it last.
  return exports_.RemoveInfection ? exports_.RemoveInfection(kind, path.c_str(), infectionName.c_str(), 0, 1) : 0;
}

void EngineLibrary::SetFolders(const std::wstring& temporary, const std::wstring& quarantine) const {
  if (exports_.SetTemporaryDirectoryPath) exports_.SetTemporaryDirectoryPath(temporary.c_str());
  if (exports_.SetQuarantineDirectoryPath) exports_.SetQuarantineDirectoryPath(quarantine.c_str());
}

}  // namespace dw
