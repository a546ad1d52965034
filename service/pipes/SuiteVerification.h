// Whether a client process may use the suite's rights: its program must be one of the suite's (in
// the program folder, which only administrators change) and it must carry no code that someone
// else could have put into it. Pure decisions over a module list, so that every case can be tried
// without a process; ProcessInspection.h reads the list of a real process. What the judgement sees
// is the loader's list: code written into a process without a module (no library file behind it)
// is not in it.
#pragma once

#include <string>
#include <vector>

namespace dw::service {

// Where a loaded module comes from, from the most to the least trusted.
enum class ModuleOrigin {
  ProgramFolder,           // directly in the suite's program folder
  System,                  // directly in the Windows folder or a system folder, or in side-by-side assemblies
  AdministratorInstalled,  // below Program Files, or in the system folders' input-method and
                           // management subfolders: shell extensions and input methods that
                           // administrators installed
  UserWritable,            // anywhere else: the user's profile, temporary folders, other drives,
                           // subfolders of the program folder; where a dialer's library comes from
};

// The folders the origins are judged by, each with a trailing backslash.
struct TTrustedFolders {
  std::wstring Program;
  std::wstring Windows;                  // modules directly in it are the system's
  std::vector<std::wstring> System;      // modules directly in them are the system's
  std::vector<std::wstring> SideBySide;  // the whole tree is the system's
  std::vector<std::wstring> AdministratorInstalled;  // the whole tree
};

ModuleOrigin OriginOf(const std::wstring& modulePath, const TTrustedFolders& folders);

// What the service learnt about a client process.
struct TProcessModules {
  bool Listed = false;  // false when the image or the module list could not be read
  std::wstring Image;
  std::vector<std::wstring> Modules;
};

// How far the service trusts a client process, from the least to the most trusted.
enum class Trust {
  Foreign,                 // not a suite program, unreadable, or carrying code from a user-writable place
  SuiteWithAddIns,         // a suite program that also carries administrator-installed code
  Suite,                   // a suite program with nothing but its own and the system's code
};

Trust JudgeProcess(const TProcessModules& process, const TTrustedFolders& folders);

// The rights that depend on who the caller is.
enum class Right {
  Monitor,             // be asked the interception questions, start interception (80), the files monitor (83 to 86)
  WriteRulesAndSettings,  // product-key writes with the service's rights
  StartUpdateJob,      // update jobs that fetch from a client-named address and install
  RestartService,      // 75
  QueryProcesses,      // process queries (64, 169) with the service's rights
  EndClients,          // 73
  RegisterServer,      // 74: regsvr32 as the service
};

// Whether a caller with these facts holds the right. Wine cannot make a caller a
// non-administrator, so the administrator half of this table is shown through this function.
bool Grants(Right right, bool administrator, Trust trust);

}  // namespace dw::service
