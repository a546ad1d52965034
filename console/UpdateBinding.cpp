// The console's binding of the update library; see UpdateBinding.h.
#include "UpdateBinding.h"

#include <cwctype>

#include "FileSystem.h"
#include "ProgramFolder.h"
#include "SuiteLibraries.h"

namespace dw::console {

std::wstring UpdateRegistryKey(const std::wstring& executableName) {
  std::wstring name = executableName;
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  if (name == L"VTFREE.EXE") return L"\\Software\\Tessaly Software\\Vantrel Free";
  if (name == L"VTDIALWARD.EXE" || name == L"VTDWASSIST.EXE" || name == L"VTDWSENTRY.EXE") {
    return L"\\Software\\Tessaly Software\\Vantrel DialWard";
  }
  if (name == L"ORVOLO.EXE") return L"\\Software\\Tessaly Software\\Orvolo";
  return L"\\Software\\Tessaly Software\\Vantrel";
}

TUpdateBinding& TUpdateBinding::Instance() {
  static TUpdateBinding binding;
  return binding;
}

TUpdateBinding::TUpdateBinding() {
  // The framework library takes the updates only when it carries their operations.
  if (ServedByFramework() && GetProcAddress(FrameworkModule(), "ThGetCustomUpdate")) {
    module_ = FrameworkModule();
    fromFramework_ = true;
  } else {
    module_ = LoadOwnLibrary(L"vtrefresh.dll");
  }
  if (!module_) return;
  api_.Bind(module_);  // rows the library lacks stay null
  if (const auto load = reinterpret_cast<BOOL(WINAPI*)()>(GetProcAddress(module_, "LoadUpdateLibrary"))) load();
  const std::wstring temporary = TemporaryFolder();
  if (api_.SetUpdateTemporaryPath && !temporary.empty()) api_.SetUpdateTemporaryPath(temporary.c_str());
  if (api_.SetRegistryKey) api_.SetRegistryKey(UpdateRegistryKey(FileNameOf(ui::ProgramFile())).c_str());
}

std::wstring TUpdateBinding::Take(wchar_t* text) const {
  if (text == nullptr) return {};
  std::wstring copy(text);
  if (api_.FreeLocalString) api_.FreeLocalString(text);
  return copy;
}

}  // namespace dw::console
