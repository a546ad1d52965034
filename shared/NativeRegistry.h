// Reading a text value of the local machine's registry through ntdll's own calls.
//
// Why not the registry functions of advapi32: ntdll is in every process from its first
// instruction, while advapi32 brings two further libraries with it. The hook library reads values
// at each start of every process (the machine key that names the event queue, the folder of the
// hosts file), and under Wine loading those three libraries costs each process start most of a
// millisecond. The value seen is the one RegQueryValueExW sees: the same key, the same view of
// the registry for a 32-bit process on 64-bit Windows.
//
// Error contract: nothing throws and nothing is allocated; a value that cannot be read is reported
// as absent. Win32 only: this code also runs inside every hooked process, DllMain included.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dw {

// Copies the REG_SZ or REG_EXPAND_SZ value `name` of HKEY_LOCAL_MACHINE\`subkey` into `out`
// (`capacity` units, terminated) without expanding it, up to its first terminator; false (out empty) when the key or value is
// absent, of another type, or longer than fits. A trailing backslash of `subkey` is allowed.
bool ReadMachineText(const wchar_t* subkey, const wchar_t* name, wchar_t* out, size_t capacity) noexcept;

}  // namespace dw
