// The service's one IDS logs table, opened by a monitor (command 131) and closed when the last
// monitor leaves; shared by the commands and the interception callbacks.
#pragma once

#include <memory>
#include <string>

#include "LogsDB.h"

namespace dw::service {

// The open table; null when none is open.
std::shared_ptr<TIDSLogsTable> IdsLog();
// Opens the table on the file, or points the open one at it; false when that failed.
bool OpenIdsLog(const std::wstring& databaseFile);
void CloseIdsLog();

}  // namespace dw::service
