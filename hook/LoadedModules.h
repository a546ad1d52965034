// Finding which libraries the process has loaded, without the cost of a look-up that misses.
//
// GetModuleHandleW of a library that is not loaded searches the library path on disk under Wine
// (about half a millisecond each), and the hook plan asks about every library of its table at
// each install, most of them absent from a console program. One walk of the loader's own list
// answers for all of them at once.
//
// Error contract: nothing throws; a library that cannot be found is reported as not loaded.
// Win32 only: this code runs inside every process.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dw::hook {

// out[i] := the loaded module whose file name is names[i] ("user32.dll", compared without regard
// to ASCII letter case), or null. The loader's list is read under the loader's lock.
void FindLoadedModules(const wchar_t* const* names, size_t count, HMODULE* out) noexcept;

}  // namespace dw::hook
