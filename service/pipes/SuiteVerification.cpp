// Judging a client process by the code it carries; see SuiteVerification.h.
#include "SuiteVerification.h"

#include <windows.h>

#include <algorithm>

namespace dw::service {
namespace {

// Subfolders of the system folders whose code windowed programs load: input methods and the
// management (WMI) libraries.
constexpr const wchar_t* kAdministratorSubfolders[] = {L"IME\\", L"wbem\\"};

// Whether `path` lies below `folder` (which ends with a backslash), letter case ignored.
bool Below(const std::wstring& path, const std::wstring& folder) {
  return !folder.empty() && path.size() > folder.size() &&
         _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

// Directly in the folder: below it and in no subfolder of it.
bool DirectlyIn(const std::wstring& path, const std::wstring& folder) {
  return Below(path, folder) && path.find(L'\\', folder.size()) == std::wstring::npos;
}

// A path the loader names in a plain drive form; anything else (a relative name, a parent step,
// a device or network form) is judged by nobody's folder.
bool IsPlainFullPath(const std::wstring& path) {
  if (path.size() < 4 || path[1] != L':' || path[2] != L'\\') return false;
  if (path.find(L'/') != std::wstring::npos) return false;
  return path.find(L"\\..\\") == std::wstring::npos && path.find(L"\\.\\") == std::wstring::npos;
}

bool AnyBelow(const std::wstring& path, const std::vector<std::wstring>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& folder) { return Below(path, folder); });
}

}  // namespace

ModuleOrigin OriginOf(const std::wstring& modulePath, const TTrustedFolders& folders) {
  if (!IsPlainFullPath(modulePath)) return ModuleOrigin::UserWritable;
  if (DirectlyIn(modulePath, folders.Program)) return ModuleOrigin::ProgramFolder;
  if (DirectlyIn(modulePath, folders.Windows)) return ModuleOrigin::System;
  for (const std::wstring& system : folders.System) {
    if (DirectlyIn(modulePath, system)) return ModuleOrigin::System;
  }
  if (AnyBelow(modulePath, folders.SideBySide)) return ModuleOrigin::System;
  // Subfolders of the program folder are the suite's data (languages, skins, logs, quarantine),
  // some of them written for users: code there is not the suite's.
  if (Below(modulePath, folders.Program)) return ModuleOrigin::UserWritable;
  if (AnyBelow(modulePath, folders.AdministratorInstalled)) return ModuleOrigin::AdministratorInstalled;
  // Below the Windows and system folders lie folders that users may write (the Windows folder's
  // Temp, the printer colour profiles and the task folders of System32): only the subfolders that
  // hold input methods and the management libraries count, as installed by administrators.
  for (const std::wstring& system : folders.System) {
    for (const wchar_t* subfolder : kAdministratorSubfolders) {
      if (Below(modulePath, system + subfolder)) return ModuleOrigin::AdministratorInstalled;
    }
  }
  return ModuleOrigin::UserWritable;
}

Trust JudgeProcess(const TProcessModules& process, const TTrustedFolders& folders) {
  if (!process.Listed || OriginOf(process.Image, folders) != ModuleOrigin::ProgramFolder) return Trust::Foreign;
  // A module list without the image itself is not the list of this process.
  const bool imageListed = std::any_of(process.Modules.begin(), process.Modules.end(), [&](const std::wstring& module) {
    return _wcsicmp(module.c_str(), process.Image.c_str()) == 0;
  });
  if (!imageListed) return Trust::Foreign;
  Trust trust = Trust::Suite;
  for (const std::wstring& module : process.Modules) {
    switch (OriginOf(module, folders)) {
      case ModuleOrigin::ProgramFolder:
      case ModuleOrigin::System:
        break;
      case ModuleOrigin::AdministratorInstalled:
        trust = Trust::SuiteWithAddIns;
        break;
      case ModuleOrigin::UserWritable:
        return Trust::Foreign;
    }
  }
  return trust;
}

bool Grants(Right right, bool administrator, Trust trust) {
  switch (right) {
    case Right::Monitor:
      // The guard is a windowed program: an input method or a file dialog's shell extension that
      // an administrator installed loads into it legitimately, and refusing it the role would
      // leave its session without anyone to ask. Such code could only have been put there by an
      // administrator, who can stop the service anyway. Code from a place a user can write costs
      // the role: that is how a dialer answers its own questions. Being an administrator grants
      // nothing here: an administrator who wants interception off stops the service.
      return trust != Trust::Foreign;
    case Right::WriteRulesAndSettings:
    case Right::StartUpdateJob:
    case Right::RestartService:
      // The console and the wizard open file dialogs too; administrator-installed code costs
      // nothing, code from a user-writable place costs the suite's status (the caller is then
      // served with its own rights: an administrator may do these things anyway).
      return administrator || trust != Trust::Foreign;
    case Right::QueryProcesses:
      // With the service's rights only for the suite's programs; anyone else (administrators
      // too) looks at processes with its own rights.
      return trust != Trust::Foreign;
    case Right::EndClients:
    case Right::RegisterServer:
      // Ending other programs' connections and running regsvr32 as the service are an
      // administrator's, whatever program asks.
      return administrator;
  }
  return false;
}

}  // namespace dw::service
