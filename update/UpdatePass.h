// The update pass: fetch the server's update.ini and its signature, keep the news, decide which
// listed files are missing or outdated, download them into the temporary folder, verify size and
// digests, and hand them to the file installer, recording everything in the update history.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "FileInstaller.h"

namespace dw::update {

class TSettingsStore;
class TUpdateConnection;
class TUpdateLogsTable;

// Results of a pass besides the number of files installed.
inline constexpr int64_t kPassFailed = -1;        // no update.ini, a refusal, or a file of the wrong size
inline constexpr int64_t kPassNotSigned = -2;     // update.ini without a valid signature: nothing installed
inline constexpr int64_t kPassMalformedList = -3; // update.ini whose list breaks its rules: nothing fetched

struct PassSetting {
  std::wstring Url;
  bool Help = false;       // help files of the current language are wanted
  bool Languages = false;  // every language file is wanted
  std::wstring ProgramFolder;  // with its trailing "\"
  std::wstring TempFolder;     // with its trailing "\"
  TSettingsStore* Settings = nullptr;
  TUpdateLogsTable* Log = nullptr;  // when logging is on
  InstallerSetting Installer;
  // Reports a handler code with its text (null for none); the reply, 0 when nobody listens.
  std::function<int(int, const std::wstring*)> Report;
};

// Runs the pass; the number of files installed, or one of the failures above. `terminated` is
// watched between steps and set when a report's reply asks to stop.
int64_t RunUpdatePass(TUpdateConnection& connection, const PassSetting& setting, std::atomic<bool>& terminated);

}  // namespace dw::update
