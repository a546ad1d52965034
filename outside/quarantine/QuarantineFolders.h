// Paths of this library's own installation and the user's temporary folder.
#pragma once

#include <string>

namespace dw::quarantine {

// Folder of the library (or program) this code is linked into, with a trailing backslash.
std::wstring ModuleFolder();
// The user's temporary folder, with a trailing backslash.
std::wstring TemporaryFolder();
// The path with one trailing backslash.
std::wstring WithBackslash(std::wstring folder);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceFolder(const std::wstring& folder);

}  // namespace dw::quarantine
