// The access list of the suite's own folders: the program folder and the data folders (the
// quarantine and the logs, and the folder of all users' application data that holds them).
// SYSTEM and the Administrators get full access, Users read and execute, inherited by everything
// below; the list is protected (nothing inherited from above widens it) and the Administrators
// become the owner, so that no user can create files or subfolders there or change the list.
//
// Error contract: nothing throws; a folder that cannot be protected is reported as false.
#pragma once

#include <string>
#include <vector>

namespace dw::service {

// The access list above as security descriptor text.
const wchar_t* FolderSecurityText();

// Gives `folder` the access list above. Refused (false, nothing changed): a path that is no
// folder, a folder that is a link or junction or lies behind one below `root` (a user could point
// it at any folder of the system), a drive's root and the system's own folders.
bool ProtectFolder(const std::wstring& folder, const std::wstring& root);

// The data folders of the product whose key is `productKey`: the common application data's folder
// named after the product, and the quarantine and logs folders the setup registered under the
// product key's "Folders" when they lie inside that folder or inside `programFolder`. Each with
// the root it must lie under; only folders that exist.
struct DataFolder {
  std::wstring Path;
  std::wstring Root;
};
std::vector<DataFolder> DataFolders(const std::wstring& productKey, const std::wstring& programFolder);

// Protects every data folder (at each start of the service: an older setup may have made them
// open) and, with `programFolder` not empty, the program folder too (the setup's step). True when
// every folder could be protected.
bool ProtectSuiteFolders(const std::wstring& productKey, const std::wstring& programFolder, bool withProgramFolder);

}  // namespace dw::service
