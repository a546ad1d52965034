// The folders the service keeps the files it makes for its clients in, each an owned folder
// (OwnedFolder.h): no user can plant a link or a file in them that would redirect the service.
#pragma once

#include <string>

namespace dw::service {

// The IDS log's one file, "IDSLogs.db3" in the Logs folder: the HKLM product key's "Folders"
// value "Logs" (which only administrators can write) when set, else the program folder's "Logs".
// Empty when that folder cannot be made safe or the file's place holds a link or a folder.
std::wstring IdsLogFile();

// The update library's working folder when the service loads it: the program folder's "Temp"
// (the library works in its "vttemp" below it). Empty when it cannot be made safe.
std::wstring UpdateWorkFolder();

}  // namespace dw::service
