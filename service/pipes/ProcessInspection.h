// What the service reads of a real client process for SuiteVerification.h: its image and loaded
// modules through a handle held since the client connected (so a process id used again later
// never stands for it), and the folders of this machine that the modules are judged by.
#pragma once

#include <windows.h>

#include <optional>

#include "SuiteVerification.h"

namespace dw::service {

// The access a held client process handle needs for InspectProcess.
inline constexpr DWORD kInspectAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The image and the modules of the process; not Listed when they cannot be read in full.
TProcessModules InspectProcess(HANDLE process);

// The service's program folder, the Windows and system folders, side-by-side assemblies and
// Program Files, as this machine names them.
const TTrustedFolders& MachineTrustedFolders();

// JudgeProcess of the process against MachineTrustedFolders(); none when the process (or its
// module list) cannot be read, which says nothing about the code it carries.
std::optional<Trust> JudgeClientProcess(HANDLE process);

}  // namespace dw::service
