// Ending a running dialer before its file is quarantined.
#pragma once

#include <cstdint>
#include <string>

namespace dw::quarantine {

// Ends the process when it still runs the file (as its program or one of its modules), so that
// a reused process id never ends another program, and waits briefly for it to go.
void EndProcessRunning(uint32_t processId, const std::wstring& path);

}  // namespace dw::quarantine
