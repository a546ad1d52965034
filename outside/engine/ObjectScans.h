// The scans over objects of the machine, each driving one ScanRun: folder trees, single files,
// running processes and the programs the registry starts.
#pragma once

#include <string>

#include "ScanRun.h"

namespace dw::engine {

// Every file under each folder of a bar-delimited list (recursively; a listed file is scanned
// itself). Progress is the share of files done, counted before the scan starts. The run's worker
// count decides how many threads read and judge the files; the handlers see them in the walk's
// order all the same (ParallelFiles.h).
void ScanFolders(ScanRun& run, const std::wstring& folders);

// One file, then progress 1.
void ScanSingleFile(ScanRun& run, const std::wstring& path);

// Every running process: its program is announced (type 2), then its modules are scanned.
void ScanProcesses(ScanRun& run);

// The programs named by the Run and RunOnce values of the machine and the user.
void ScanStartupPrograms(ScanRun& run);
// The program a Run value starts (environment variables expanded).
std::wstring ProgramOfCommand(const std::wstring& command);

}  // namespace dw::engine
