// Deleting a registry key with everything below it, on every system the suite runs on (the
// system's own RegDeleteTree came with Windows Vista).
#pragma once

#include <windows.h>

#include <string>

namespace dw {

// Deletes `subkey` of `root` and all its subkeys and values. ERROR_SUCCESS when it is gone,
// ERROR_FILE_NOT_FOUND when it was not there, otherwise the first error met (what could be
// deleted before it is gone). Trees deeper than 64 levels stop with ERROR_CANTWRITE: nothing the
// suite writes comes near that, and the bound keeps the recursion's stack small.
LONG DeleteKeyTree(HKEY root, const std::wstring& subkey);

}  // namespace dw
