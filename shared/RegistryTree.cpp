// Deleting a registry key with everything below it; see RegistryTree.h.
#include "RegistryTree.h"

#include <vector>

#include "Handle.h"

namespace dw {
namespace {

constexpr int kDepthLimit = 64;

// The names of the key's subkeys, read before any is deleted: deleting while enumerating shifts
// the indexes.
LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names) {
  wchar_t name[256];  // a key name holds at most 255 characters
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names.emplace_back(name, length);
  }
}

LONG DeleteBelow(HKEY parent, const std::wstring& subkey, int depth) {
  if (depth > kDepthLimit) return ERROR_CANTWRITE;
  ScopedKey key;
  LONG status = RegOpenKeyExW(parent, subkey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key.Receive());
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::wstring> names;
  status = SubkeyNames(key.Get(), names);
  if (status != ERROR_SUCCESS) return status;
  for (const std::wstring& name : names) {
    status = DeleteBelow(key.Get(), name, depth + 1);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  key.Reset();
  return RegDeleteKeyW(parent, subkey.c_str());
}

}  // namespace

LONG DeleteKeyTree(HKEY root, const std::wstring& subkey) {
  if (subkey.empty()) return ERROR_INVALID_PARAMETER;  // never the root itself
  return DeleteBelow(root, subkey, 0);
}

}  // namespace dw
