// The service's one IDS logs table, opened (command 131) on the service's own file (IdsLogFile in
// ServiceFolders.h) and closed when the last monitor leaves; shared by the commands and the
// interception callbacks.
#pragma once

#include <memory>
#include <string>

#include "LogsDB.h"

namespace dw::service {

// The open table; null when none is open.
std::shared_ptr<TIDSLogsTable> IdsLog();
// Opens the table on the file, or points the open one at it; false when that failed. The caller
// names only a file in a folder the service owns.
bool OpenIdsLog(const std::wstring& databaseFile);
void CloseIdsLog();

}  // namespace dw::service
