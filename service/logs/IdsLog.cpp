// The service's one IDS logs table; see IdsLog.h.
#include "IdsLog.h"

#include <mutex>

namespace dw::service {
namespace {

std::mutex gLock;
std::shared_ptr<TIDSLogsTable> gTable;

}  // namespace

// Returns a shared copy, so a caller can finish with the table even after CloseIdsLog drops it.
// The lock covers only taking the copy.
std::shared_ptr<TIDSLogsTable> IdsLog() {
  std::lock_guard guard(gLock);
  return gTable;
}

bool OpenIdsLog(const std::wstring& databaseFile) {
  std::lock_guard guard(gLock);
  if (gTable) {
    // Keeps the same object, so earlier holders follow to the new file.
    gTable->SetDatabaseFile(databaseFile);
  } else {
    gTable = std::make_shared<TIDSLogsTable>(databaseFile);
  }
  return gTable->Revision(kIdsLogsTableName) != 0;
}

void CloseIdsLog() {
  std::lock_guard guard(gLock);
  gTable.reset();
}

}  // namespace dw::service
