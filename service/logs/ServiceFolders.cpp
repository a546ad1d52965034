// The service's own folders; see ServiceFolders.h.
#include "ServiceFolders.h"

#include <windows.h>

#include "EntryRemoval.h"
#include "Handle.h"
#include "OwnedFolder.h"
#include "ProductRegistry.h"
#include "RegistryText.h"
#include "host/ServiceState.h"

namespace dw::service {
namespace {

constexpr wchar_t kIdsLogName[] = L"IDSLogs.db3";

std::wstring ConfiguredLogsFolder() {
  ScopedKey key;
  std::wstring subkey = ProductSubkey(L"Folders");
  subkey.erase(0, subkey.find_first_not_of(L'\\'));
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return {};
  return ReadStringValue(key.Get(), L"Logs");
}

}  // namespace

std::wstring IdsLogFile() {
  std::wstring logs = ConfiguredLogsFolder();
  if (logs.empty()) logs = ServiceState().AppDir + L"Logs";
  const std::wstring folder = EnsureOwnedFolder(logs);
  if (folder.empty()) return {};
  const std::wstring file = folder + kIdsLogName;
  // The folder is the service's own, so nothing can appear here later; what is here now must be
  // a plain file or nothing.
  const DWORD listed = ListedAttributes(file);
  if (listed != INVALID_FILE_ATTRIBUTES &&
      (listed & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return {};
  }
  return file;
}

std::wstring UpdateWorkFolder() { return EnsureOwnedFolder(ServiceState().AppDir + L"Temp"); }

}  // namespace dw::service
