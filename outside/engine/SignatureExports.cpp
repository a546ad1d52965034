// Exports about the signature data, in engine.dll and quarantine.dll.
#include <windows.h>

#include <cstdint>
#include <string>

#include "EngineApi.h"
#include "SignatureStore.h"

using dw::engine::SignatureStore;

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_ENGINE_EXPORTS(DW_EXPORT_DECLARATION)

// 1 when the folder exists and now holds the data, 0 otherwise.
int32_t WINAPI SetDatabaseDirectoryPath(const wchar_t* path) try {
  return SignatureStore::Instance().SetDatabaseFolder(path ? path : L"") ? 1 : 0;
} catch (...) {
  return 0;
}

// The number of signatures loaded (0 when the folder has none), -1 on failure, as for data with
// more patterns than the matcher takes; the data loaded before then stays in use.
int32_t WINAPI LoadSignatureDatabase() try {
  return SignatureStore::Instance().Load();
} catch (...) {
  return -1;
}

uint32_t WINAPI GetSignatureCount() try {
  return SignatureStore::Instance().Count();
} catch (...) {
  return 0;
}

}  // extern "C"
