// The working folders the guard hands to the scanning engine, resolved as the console resolves
// them: the value under the product key's "Folders" when it names a folder that exists or can be
// made, else the default. Both end in a backslash.
#pragma once

#include <string>

namespace dw::guard {

struct WorkingFolders {
  std::wstring temporary;   // "Temp": the user's temporary folder (the machine's when that is remote)
  std::wstring quarantine;  // "Quarantine": the program folder's "Quarantine"
};

WorkingFolders ResolveWorkingFolders(const std::wstring& programFolder);

}  // namespace dw::guard
