// The guard's autostart: the HKLM Run value "Vantrel DialWard" that starts "vtdwsentry.exe" with
// Windows, read and written for the console's Preferences and the wizard's Dialer Prevention page
// through the product store (ProductStore.h).
#pragma once

#include <string>

namespace dw::console {

// The Run value as text; empty when it is missing or not a string.
std::wstring ReadAutostartValue();

// Whether the value is the guard's autostart command and the guard's program exists.
bool AutostartIsSet(const std::wstring& guardPath);

enum class AutostartResult {
  On,         // the command is stored
  Off,        // the value is gone (not wanted, or the guard's program is missing)
  NotStored,  // the store took neither the command nor the deletion: tell the user
};

// Writes the command (quoted guard path and " /d=60") when `wanted` and the guard's program exists;
// otherwise deletes the value.
AutostartResult StoreAutostart(bool wanted, const std::wstring& guardPath);

bool PlainFileExists(const std::wstring& path);

}  // namespace dw::console
