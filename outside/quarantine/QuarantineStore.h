// The quarantine: the folder of entry files, the list of entries as the last refresh found them,
// and the operations on them. Indexes stay valid until the next refresh: removing an entry empties
// its slot instead of moving the later ones, so that callers may remove several indexes in any
// order.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarantineEntry.h"
#include "SubmitPackage.h"

namespace dw::quarantine {

// Results of Add.
inline constexpr int32_t kAddFailed = 0;
inline constexpr int32_t kAddMoved = 1;              // stored; the source is gone (or was kept on request)
inline constexpr int32_t kAddRemovedAtRestart = 2;   // stored; the source is in use and goes at the next restart
inline constexpr int32_t kAddInvalid = -1;           // no such file

// Events of the quarantine log.
inline constexpr int32_t kLogQuarantined = 1;
inline constexpr int32_t kLogRestored = 2;
inline constexpr int32_t kLogRemoved = 3;

class QuarantineStore {
 public:
  using LogSink = std::function<void(int32_t event, const QuarantineEntry& entry)>;

  static QuarantineStore& Instance();

  // Creates the folder when missing; false (and unchanged) when it cannot be made.
  bool SetFolder(const std::wstring& folder);
  std::wstring Folder() const;
  bool SetTemporaryFolder(const std::wstring& folder);
  std::wstring TemporaryFolder() const;
  void SetLogSink(LogSink sink);

  // Reads the folder's entries, oldest first; their number, or -1 when the folder is unreadable.
  int32_t Refresh();
  uint32_t Size() const;
  // The entry at an index of the last refresh; none when out of range or removed since.
  std::optional<QuarantineEntry> Entry(int32_t index) const;

  // Moves a file into the quarantine (or copies it when removeSource is false). An object of a
  // memory scan, "[<pid>] <path>", first ends that process when it still runs the file; an
  // archive member, "<archive>/<member>", quarantines the archive.
  int32_t Add(uint32_t infectionType, const std::wstring& object, const std::wstring& name, uint32_t risk,
              bool removeSource);
  // Writes the original bytes to `target`, or back to the source path when `target` is empty,
  // creating missing folders. The entry stays in the quarantine.
  bool Restore(int32_t index, const std::wstring& target);
  // Deletes the entry.
  bool RemoveBackup(int32_t index);
  // Marks the entry as submitted now (or as never submitted).
  bool SetSubmitted(int32_t index, bool submitted);
  // Packs the entry for submission into `folder` (the temporary folder when empty); the package's
  // full path, or empty on failure.
  std::wstring Pack(int32_t index, const std::wstring& folder, const SubmitTexts& texts);

 private:
  QuarantineStore();
  void Log(int32_t event, const QuarantineEntry& entry) const;

  mutable std::mutex lock_;
  std::wstring folder_;
  std::wstring temporary_;
  LogSink log_;
  std::vector<std::optional<QuarantineEntry>> entries_;
};

// "[1234] C:\x.exe" → 1234 and "C:\x.exe"; none for a plain path.
std::optional<std::pair<uint32_t, std::wstring>> ParseProcessObject(const std::wstring& object);

}  // namespace dw::quarantine
