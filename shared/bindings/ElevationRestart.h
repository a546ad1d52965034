// A program's one restart under the "RUNASADMIN" compatibility layer: when the service program is
// installed beside it but its pipe is not ready, the program itself needs administrator rights for
// what the service would otherwise do for it.
#pragma once

#include <string>

namespace dw {

// True when the layer was set for the program and this process must end in favour of the elevated
// instance it should start. Otherwise it removes the layer value again (so later ordinary starts
// are not elevated) and answers false.
bool NeedsElevatedRestart(const std::wstring& programPath, const std::wstring& programFolder);

// Starts the program's executable again (no arguments); false when the system refused.
bool StartAgain(const std::wstring& programPath);

}  // namespace dw
