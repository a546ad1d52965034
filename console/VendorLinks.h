// The vendor's web addresses the console opens, and opening a document or address with the shell.
#pragma once

#include <string>

namespace dw::console {

// The vendor's redirect address: field 1 of the setting "RedirectAddress" where a distribution
// names its own, else the built-in one.
std::wstring RedirectAddress();

// Opens the target with the shell's default action (a quoted file or a web address).
void OpenWithShell(const std::wstring& target);

}  // namespace dw::console
