// The files and registry locations whose changes the hooks ask about, and the paths of handles.
//
// Error contract: nothing here throws or allocates from the C++ runtime. A handle whose name cannot
// be read yields no path, and a path that matches nothing yields no match: the hooks then pass.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dw::hook {

// Longest path or key text the tables hold, in characters.
inline constexpr size_t kMaxPlaceText = 1024;

// One rule that matched: ask with this mode and event, in table order.
struct PlaceMatch {
  uint8_t mode;
  uint8_t event;
};

struct PlaceMatches {
  static constexpr size_t kMax = 8;
  PlaceMatch items[kMax] = {};
  size_t count = 0;
  void Add(uint8_t mode, uint8_t event) {
    if (count < kMax) items[count++] = PlaceMatch{mode, event};
  }
};

// Whether a rule of ask mode `mode` asks: 0 always, 1 only when the user cannot see the process
// (no visible window, no tray icon), 2 and above never.
inline bool ModeAsks(uint8_t mode, bool seenByUser) { return mode == 0 || (mode == 1 && !seenByUser); }

// The paths the file rules are made of, lower-case. Folders end in a backslash.
struct PlacePaths {
  wchar_t windowsFolder[kMaxPlaceText] = {};
  wchar_t productFolder[kMaxPlaceText] = {};
  wchar_t hostsFile[kMaxPlaceText] = {};
  wchar_t tempFolder[kMaxPlaceText] = {};  // windowsFolder + "temp", no backslash
  wchar_t executable[kMaxPlaceText] = {};  // for debug lines only
};

// Fills `paths` for this machine: the Windows folder, the folder of `library`, the hosts file from
// the TCP/IP settings (or its default place) and the executable of the process.
void ComputePlacePaths(HMODULE library, PlacePaths& paths) noexcept;

// The two tables, built once from the paths and read-only afterwards.
class ProtectedPlaces {
 public:
  void Build(const PlacePaths& paths) noexcept;
  const PlacePaths& Paths() const noexcept { return paths_; }

  // A write to the file at `path` (lower-case): the file rules that match, none inside the Windows
  // temporary folder.
  PlaceMatches MatchFileWrite(std::wstring_view path) const noexcept;

  // Renaming or deleting the file at `path`: the product folder rule, or nothing.
  PlaceMatches MatchFileRemoval(std::wstring_view path) const noexcept;

  // Setting (or deleting) value `value` of the key at `key`, the key in the form NormaliseKeyName
  // gives and the value lower-case. The registry rules that match, in table order; the browser
  // settings that the browser itself keeps writing pass when written, not when deleted.
  PlaceMatches MatchValue(std::wstring_view key, std::wstring_view value, bool deleting) const noexcept;

 private:
  struct FileRule {
    const wchar_t* path;
    uint8_t mode;
    uint8_t event;
  };
  PlacePaths paths_;
  FileRule fileRules_[3] = {};
};

// The process's tables (built by BuildProtectedPlaces before any hook is installed).
const ProtectedPlaces& Places() noexcept;
void BuildProtectedPlaces(HMODULE library) noexcept;

// Fixed drives and their device names ("\Device\HarddiskVolume1\"), looked up once at start-up.
class DriveTable {
 public:
  static constexpr size_t kMaxDevice = MAX_PATH + 1;  // the device name and its backslash
  // Adds a drive; false when the table is full or the device name too long.
  bool Add(wchar_t letter, std::wstring_view device) noexcept;
  // Looks up every fixed drive of this machine.
  void LoadFixedDrives() noexcept;

  // Rewrites `path` (length in characters, not terminated necessarily) in place from device form
  // to drive-letter form and returns the new length: for the first drive whose device name,
  // together with the backslash after it, occurs in the path, every occurrence becomes "X:\". A
  // result holding "=" becomes "N/A". The result is never longer than the path.
  size_t Convert(wchar_t* path, size_t length) const noexcept;

 private:
  struct Drive {
    wchar_t letter;
    wchar_t device[kMaxDevice + 1];
    size_t length;
  };
  Drive drives_[26] = {};
  size_t count_ = 0;
};

// The lower-case path of a file or key handle, read from the kernel's object name. Lives on the
// stack of a detour: short names stay in place, long ones take a heap block.
class HandlePath {
 public:
  HandlePath() = default;
  ~HandlePath();
  HandlePath(const HandlePath&) = delete;
  HandlePath& operator=(const HandlePath&) = delete;

  // False when the name cannot be read; the path is then empty. File names are brought into the
  // drive-letter form of the tables (see NormalisePath). A key's name is the full name of the key
  // the handle opened, as the kernel keeps it (the key's own name query, or its object name where
  // that query is missing), brought into the tables' form (see NormaliseKeyName): however the key
  // was reached (a path relative to a parent key, a native name, a registry link, either view of a
  // 64-bit system), one key has one name.
  bool QueryFile(HANDLE handle, const DriveTable& drives) noexcept;
  bool QueryKey(HANDLE handle) noexcept;
  std::wstring_view Text() const noexcept { return {text_, length_}; }

 private:
  // The name's characters, in whichever buffer the kernel filled; null when it cannot be read.
  wchar_t* QueryName(HANDLE handle, size_t& length) noexcept;
  wchar_t* QueryKeyName(HANDLE handle, size_t& length) noexcept;
  // Calls `query` (buffer, size) with the inline buffer, then once more with the large one when
  // that failed; the buffer that worked, or null.
  template <typename Query>
  void* Fill(Query query, ULONG& size) noexcept;

  alignas(8) unsigned char small_[2048];
  void* large_ = nullptr;
  const wchar_t* text_ = L"";
  size_t length_ = 0;
};

// The process's drive table, filled by the first call (from any thread; the others wait for it).
const DriveTable& Drives() noexcept;

// Lower-cases `length` characters in place.
void LowerCase(wchar_t* text, size_t length) noexcept;

// Turns a path as the kernel names it into the comparable form: "\??\" dropped, devices turned
// into drive letters, lower-cased. Returns the new length.
size_t NormalisePath(wchar_t* path, size_t length, const DriveTable& drives) noexcept;

// Turns a key's full name into the form the registry rules match, in place; returns the new
// length. Lower-cased; runs of separators become one and none is left at the end; and the parts
// that only choose the 32-bit view of a 64-bit system ("Wow6432Node", and "WowAA32Node" for 32-bit
// ARM programs) are left out. A 32-bit program's autostart, browser and debugger keys lie below
// such a part, are read by the system as much as the 64-bit ones, and so count as the same places.
size_t NormaliseKeyName(wchar_t* name, size_t length) noexcept;

// The debug line for a matched registry rule, zero-terminated into `out`; returns its length
// (cut to fit `capacity`).
size_t FormatValueLine(wchar_t* out, size_t capacity, DWORD processId, std::wstring_view executable,
                       std::wstring_view key, std::wstring_view value, bool deleting) noexcept;

}  // namespace dw::hook
