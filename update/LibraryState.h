// What vtrefresh.dll keeps from its loading to its unloading: the settings store and where it
// lives, the folders, the replace list, the handler, the history store, the request slots the
// operations read and the result slot they write, and the worker that runs now.
//
// The state is made at the library's first call, which removes the downloads an earlier pass left
// in "vttemp" below the host's working folder. That folder is the account's %TEMP% for the user
// programs; a host that must not work there (the service, whose account's %TEMP% users may write
// to) names a folder of its own in its environment (kHostWorkFolderVariable, VtRefreshApi.h) before it loads
// the library, so that nothing the library deletes at load lies outside that folder. Removal never
// follows a link (RemoveFolderTree).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConfigIni.h"
#include "SettingsStore.h"
#include "UpdateLogsTable.h"
#include "VtRefreshApi.h"

namespace dw::update {

class TUpdateWorker;

// The arguments of the operation in progress and its result, as text.
struct RequestSlots {
  std::wstring Url;
  std::wstring Second;   // a file name or a file list
  std::wstring Account;
  std::wstring Result = L"-1";
  bool Help = false;
  bool Languages = false;
};

class TLibraryState {
 public:
  static TLibraryState& Instance();

  TSettingsStore& Settings() { return settings_; }
  const std::wstring& HostPath() const { return hostPath_; }
  const std::wstring& ProgramFolder() const { return programFolder_; }

  // The folder (with its trailing "\").
  std::wstring TempFolder() const;
  void SetTempFolder(const std::wstring& folder);
  std::vector<std::wstring> ReplaceList() const;
  void SetReplaceList(std::vector<std::wstring> list);
  UpdateHandler Handler() const;
  void SetHandler(UpdateHandler handler);
  BYTE RestartServices() const { return restartServices_; }
  void SetRestartServices(BYTE flag) { restartServices_ = flag; }

  // The history store when one is open and logging is on (for writing), or open at all (reading).
  TUpdateLogsTable* LogForWriting();
  TUpdateLogsTable* LogForReading();
  bool SetLog(const std::wstring& path, bool enable);

  RequestSlots Slots() const;
  void SetSlots(RequestSlots slots);
  void SetResult(const std::wstring& result);
  std::wstring Result() const;

  std::shared_ptr<TUpdateWorker> Worker() const;
  void SetWorker(std::shared_ptr<TUpdateWorker> worker);
  // Serialises the starter threads of the threaded operations.
  std::mutex& StarterLock() { return starter_; }

  // "vantrel_<host>_<process id>_update": marks a running worker of this process.
  std::wstring CompletionSemaphoreName() const;

 private:
  TLibraryState();

  std::wstring hostPath_;
  std::wstring programFolder_;
  TConfigINI config_;
  TSettingsStore settings_;
  mutable std::mutex lock_;
  std::wstring tempFolder_;
  std::vector<std::wstring> replaceList_;
  UpdateHandler handler_ = nullptr;
  BYTE restartServices_ = 0;
  std::unique_ptr<TUpdateLogsTable> log_;
  bool logEnabled_ = false;
  RequestSlots slots_;
  std::shared_ptr<TUpdateWorker> worker_;
  std::mutex starter_;
};

// The four context-menu libraries every replace list starts with, then `paths`, upper-cased.
std::vector<std::wstring> ReplaceListWith(const std::wstring& programFolder, const std::vector<std::wstring>& paths);

}  // namespace dw::update
