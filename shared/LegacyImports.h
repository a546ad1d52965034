// Stand-ins for system functions that Windows XP and 2000 lack; see LegacyImports.cpp.
#pragma once

#include <windows.h>

namespace dw {

// GetTickCount extended to 64 bits, as the stand-in for GetTickCount64 counts where the system
// has none: `previous` is the last 64-bit value handed out, `low` a fresh GetTickCount. The high
// half counts one wrap (every 49.7 days) whenever the low half comes back smaller; a value a
// little older than `previous` (by less than half the 32-bit range) comes from a thread that read
// the tick count before another one handed out `previous`, and gives `previous`: time never goes
// back.
ULONGLONG ExtendTickCount(ULONGLONG previous, DWORD low);

}  // namespace dw
