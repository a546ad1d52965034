// Installs the files of an update that waited in a temporary folder: every file that the folder's
// signed update.ini lists, and whose size and digests match the list, is put in place of its
// counterpart in the program folder.
//
// The folder may be writable by others, so nothing in it is believed without proof: a list
// without the publisher's valid signature installs nothing, a list that breaks its rules (a path
// leaving the folder, a malformed size or digest, too many entries) installs nothing, and a file
// is checked as the copy that will be put in place, not as it lay in the folder before copying.
#pragma once

#include <string>

namespace dw::swap {

struct InstallResult {
  bool ListAccepted = false;  // update.ini was read, its signature verified and its list sound
  int Installed = 0;          // files put in place (their sources removed)
  int Skipped = 0;            // listed files missing, mismatching or not replaceable
};

// Both folders with their trailing "\". Files that were not installed stay where they are.
InstallResult InstallFromFolder(const std::wstring& sourceFolder, const std::wstring& programFolder);

}  // namespace dw::swap
