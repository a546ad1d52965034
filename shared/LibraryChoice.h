// Which libraries serve this process: the framework library (vtframe.dll in the program's own
// folder) when the protection service's pipe takes clients at the first use, the local ones
// (engine.dll, vtrefresh.dll, core.dll, the registry itself) otherwise.
//
// The choice is made once per process, at the first call of ServedByFramework, and every binding
// (engine, update, interception) and the product store follow that one answer, so that a program
// never scans through the service while storing its rules beside it. The framework library is
// loaded at most once and stays loaded until the process ends: callbacks registered with it may
// run at any moment until then.
#pragma once

#include <windows.h>

#include <string>

namespace dw {

// Full path of a file in the running program's own folder (where this code was linked in).
std::wstring OwnFolderFile(const wchar_t* name);
// A library of the program's own folder, loaded so that it finds its companions there.
HMODULE LoadOwnLibrary(const wchar_t* name);

// vtframe.dll of the program's folder, loaded at the first call; null when it is missing.
HMODULE FrameworkModule();

// True when the framework library was there and reported the service's pipe ready at the first
// call; the same answer for the rest of the process.
bool ServedByFramework();

}  // namespace dw
