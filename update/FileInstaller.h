// Puts verified files from the temporary folder in place of their counterparts in the program
// folder, also while they are in use: a plain copy; a queue retried after all other files; then,
// for a file some process holds, the running program's own file moved aside to ".old", guards
// asked to close (update handler code 27) and started again afterwards (code 14), other holders
// ended and started again, the replace list's files moved aside instead; and as the last resort a
// replacement scheduled for the next start of Windows.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dw::update {

class TUpdateLogsTable;

struct InstallerSetting {
  std::wstring HostPath;                  // the running program, upper-case
  std::wstring ProgramFolder;             // upper-case, with its trailing "\"
  std::vector<std::wstring> ReplaceList;  // upper-case full paths that are never ended
  // The update handler (code, text) → reply; empty when none is set.
  std::function<int(int, const std::wstring&)> Handler;
  TUpdateLogsTable* Log = nullptr;  // when logging is on
};

class TFileInstaller {
 public:
  explicit TFileInstaller(InstallerSetting setting);

  // Copies source over destination (both upper-case); true when it was copied now or scheduled for
  // the next start of Windows, false when it waits in the queue.
  bool TryCopy(const std::wstring& source, const std::wstring& destination);
  // Replaces the queued files whatever holds them, then starts the closed programs again.
  bool CopyQueue();
  // Whether any file waits for the next start of Windows.
  bool RestartNeeded() const { return restartNeeded_; }

 private:
  bool ReplaceForcibly(const std::wstring& source, const std::wstring& destination, int depth);
  bool MoveAsideAndReplace(const std::wstring& source, const std::wstring& destination, int depth);
  bool GuardWillClose(const std::wstring& guard);
  bool Schedule(const std::wstring& source, const std::wstring& destination);
  bool IsOnReplaceList(const std::wstring& path) const;

  InstallerSetting setting_;
  bool restartNeeded_ = false;
  std::vector<std::pair<std::wstring, std::wstring>> queue_;
  std::vector<std::wstring> closedPrograms_;
};

}  // namespace dw::update
