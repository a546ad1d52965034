// Small questions about files and modules that many programs of the suite ask.
#pragma once

#include <cstdint>
#include <string>

namespace dw {

// Whether the path names an existing file (not a folder); false for an empty path.
bool IsExistingFile(const std::wstring& path);
// Whether the path names an existing folder.
bool IsExistingFolder(const std::wstring& path);

// Full path of the running program; empty when unknown.
std::wstring ProgramPath();
// Full path of the module (program or library) that holds the address; empty when unknown.
std::wstring ModulePathOf(const void* address);
// Its folder with a trailing backslash; empty when unknown.
std::wstring ModuleFolderOf(const void* address);
// Folder of the program or library this code is linked into, with a trailing backslash.
std::wstring LinkedModuleFolder();
// The part of a path after its last backslash or slash (the whole path when it has none).
std::wstring FileNameOf(const std::wstring& path);
// The part before that separator, without it; empty when the path has none.
std::wstring FolderOf(const std::wstring& path);
// The user's temporary folder, with a trailing backslash; empty when unknown.
std::wstring TemporaryFolder();
// The user's documents folder, with a trailing backslash; empty when unknown.
std::wstring DocumentsFolder();
// The path ending in a backslash (or the slash it already ends in); the empty path stays empty.
std::wstring WithBackslash(std::wstring folder);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceFolder(const std::wstring& folder);
// Deletes the folder with everything in it; true when it is gone afterwards. No link is followed at
// any level, the folder itself included: a link is removed as a link (where the system lets its
// own entry be opened, see EntryRemoval.h) and what it points to stays untouched.
bool RemoveFolderTree(const std::wstring& folder);

// Now on the local clock, in seconds since 1970-01-01 00:00 (the form the suite stores dates in).
int64_t LocalUnixNow();

}  // namespace dw
