// The suite's working folders: the value under the product key's "Folders" when it names a folder
// that exists or can be made, else the default. Each ends in a backslash.
#pragma once

#include <string>

namespace dw {

struct WorkingFolders {
  std::wstring temporary;   // "Temp": the user's temporary folder (the machine's when that is remote)
  std::wstring quarantine;  // "Quarantine": the program folder's "Quarantine"
  std::wstring logs;        // "Logs": the program folder's "Logs"
  std::wstring reports;     // "Reports": the documents folder's "Vantrel\Reports"
  std::wstring scansets;    // "Scansets": the documents folder's "Vantrel\Scansets"
};

WorkingFolders ResolveWorkingFolders(const std::wstring& programFolder);

// Creates each folder value that is not there yet, empty (the console offers them for editing).
void AddMissingFolderValues();

}  // namespace dw
