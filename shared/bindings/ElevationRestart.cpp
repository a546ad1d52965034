// The elevated restart; see ElevationRestart.h.
#include "ElevationRestart.h"

#include <windows.h>
#include <shellapi.h>

#include "FileSystem.h"
#include "GuardMessages.h"
#include "SuiteLibraries.h"
#include "OsUnit.h"
#include "RulesHelper.h"

namespace dw {

namespace {

constexpr wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr wchar_t kRunAsAdmin[] = L"RUNASADMIN";

}  // namespace

bool NeedsElevatedRestart(const std::wstring& programPath, const std::wstring& programFolder) {
  const FrameworkLibrary& framework = FrameworkLibrary::Instance();
  const std::wstring valueName = UpperPath(programPath);
  if (!IsWindows9x(GetOperatingSystem()) && IsExistingFile(programFolder + guard::kServiceProgram) &&
      !framework.IsPipeReady() && framework.ReadString(HKEY_CURRENT_USER, kLayersKey, valueName) != kRunAsAdmin) {
    // Restart only when the layer is really in place: a value that cannot be stored would
    // otherwise make every new instance restart again.
    if (framework.WriteString(HKEY_CURRENT_USER, kLayersKey, valueName, kRunAsAdmin) &&
        framework.ReadString(HKEY_CURRENT_USER, kLayersKey, valueName) == kRunAsAdmin) {
      return true;
    }
  }
  framework.DeleteValue(HKEY_CURRENT_USER, kLayersKey, valueName);
  return false;
}

bool StartAgain(const std::wstring& programPath) {
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", programPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return started > 32;
}

}  // namespace dw
