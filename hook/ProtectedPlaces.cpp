// The protected files and registry locations, handle paths and their matching; see ProtectedPlaces.h.
#include "ProtectedPlaces.h"

#include <cstddef>

#include "Asking.h"
#include "NativeRegistry.h"
#include "PsAPIVista.h"

namespace dw::hook {
namespace {

struct RegistryRule {
  std::wstring_view key;
  std::wstring_view value;  // compared only when exact
  bool exact;
  uint8_t event;
};

constexpr std::wstring_view kRun = L"\\software\\microsoft\\windows\\currentversion\\run";
constexpr std::wstring_view kWinlogon = L"\\software\\microsoft\\windows nt\\currentversion\\winlogon";
constexpr std::wstring_view kBrowser = L"\\software\\microsoft\\internet explorer\\";

// Every rule asks with mode 0. The order matters: the hook asks in this order and stops at the
// first denial, so the product's own Run value is asked as itself before as any start-up entry.
constexpr RegistryRule kRegistryRules[] = {
    {kRun, L"vantrel", true, ID_SELFRUN},
    {kRun, L"orvolo guard", true, ID_SIBLINGRUN},
    {kRun, L"", false, ID_STARTUP},
    {L"\\software\\microsoft\\windows\\currentversion\\runonce", L"", false, ID_STARTUP},
    {L"\\software\\microsoft\\windows\\currentversion\\runonceex", L"", false, ID_STARTUP},
    {L"\\software\\microsoft\\windows\\currentversion\\runservice", L"", false, ID_STARTUP},
    {L"\\software\\microsoft\\windows\\currentversion\\policies\\explorer\\run", L"", false, ID_STARTUP},
    {kWinlogon, L"shell", true, ID_STARTUP},
    {kWinlogon, L"userinit", true, ID_STARTUP},
    {L"\\software\\microsoft\\internet explorer\\search", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\toolbar", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\main", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\urlsearchhooks", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\menuext", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\security", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\extension", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\internet explorer\\plugins", L"", false, ID_BROWSERSETTINGS},
    {L"\\software\\microsoft\\windows nt\\currentversion\\image file execution options", L"debugger", true,
     ID_DEBUGGER},
};

// Values the browser writes on its own all the time; asking about them would alert at every start.
constexpr std::wstring_view kBrowserExceptions[] = {L"userfile", L"compatibilityflags", L"locked", L"fullscreen",
                                                    L"window_placement"};

bool IsBrowserException(std::wstring_view value) {
  for (const auto exception : kBrowserExceptions) {
    if (value == exception) return true;
  }
  return false;
}

bool Contains(std::wstring_view text, const wchar_t* part) {
  return part[0] != L'\0' && text.find(part) != std::wstring_view::npos;
}

// Appends `part` to the terminated text in `buffer`; false (buffer unchanged) when it does not fit.
bool Append(wchar_t (&buffer)[kMaxPlaceText], std::wstring_view part) {
  size_t length = std::wstring_view(buffer).size();
  if (length + part.size() + 1 > kMaxPlaceText) return false;
  for (const wchar_t c : part) buffer[length++] = c;
  buffer[length] = L'\0';
  return true;
}

void Copy(wchar_t (&buffer)[kMaxPlaceText], std::wstring_view text) {
  buffer[0] = L'\0';
  Append(buffer, text);
}

void EndWithBackslash(wchar_t (&buffer)[kMaxPlaceText]) {
  const std::wstring_view text(buffer);
  if (!text.empty() && text.back() != L'\\') Append(buffer, L"\\");
}

void LowerCaseText(wchar_t (&buffer)[kMaxPlaceText]) { LowerCase(buffer, std::wstring_view(buffer).size()); }

bool FolderExists(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder of the hosts file from the TCP/IP settings, "%SystemRoot%\" resolved; false when the
// value is missing or names no folder.
bool HostsFolderFromSettings(const wchar_t* windowsFolder, wchar_t (&folder)[kMaxPlaceText]) {
  // Read through ntdll, which every process has loaded: advapi32 would be loaded for it otherwise.
  wchar_t value[kMaxPlaceText] = {};
  if (!ReadMachineText(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"DataBasePath", value,
                       kMaxPlaceText - 1)) {
    return false;
  }
  EndWithBackslash(value);

  // Every "%SystemRoot%\" becomes the Windows folder, whatever its letter case.
  constexpr std::wstring_view kSystemRoot = L"%systemroot%\\";
  folder[0] = L'\0';
  const std::wstring_view text(value);
  for (size_t at = 0; at < text.size();) {
    wchar_t piece[kSystemRoot.size()];
    const size_t pieceLength = text.size() - at < kSystemRoot.size() ? text.size() - at : kSystemRoot.size();
    for (size_t i = 0; i < pieceLength; ++i) piece[i] = text[at + i];
    LowerCase(piece, pieceLength);
    if (std::wstring_view(piece, pieceLength) == kSystemRoot) {
      if (!Append(folder, windowsFolder)) return false;
      at += kSystemRoot.size();
    } else {
      if (!Append(folder, text.substr(at, 1))) return false;
      ++at;
    }
  }
  return FolderExists(folder);
}

ProtectedPlaces places;
DriveTable drives;

}  // namespace

void LowerCase(wchar_t* text, size_t length) noexcept {
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') {
      text[i] = static_cast<wchar_t>(c + (L'a' - L'A'));
    } else if (c >= 0x80) {
      // Letters beyond ASCII are rare in these paths; the system's own table lower-cases them.
      wchar_t lower = c;
      if (LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &c, 1, &lower, 1) == 1) text[i] = lower;
    }
  }
}

void ComputePlacePaths(HMODULE library, PlacePaths& paths) noexcept {
  const DWORD error = GetLastError();
  wchar_t buffer[kMaxPlaceText] = {};
  const UINT windowsLength = GetWindowsDirectoryW(buffer, kMaxPlaceText);
  if (windowsLength == 0 || windowsLength >= kMaxPlaceText) buffer[0] = L'\0';
  Copy(paths.windowsFolder, buffer);
  EndWithBackslash(paths.windowsFolder);
  LowerCaseText(paths.windowsFolder);

  Copy(paths.tempFolder, paths.windowsFolder);
  Append(paths.tempFolder, L"temp");

  // The product folder: where this library's file lies.
  const DWORD libraryLength = GetModuleFileNameW(library, buffer, kMaxPlaceText);
  paths.productFolder[0] = L'\0';
  if (libraryLength > 0 && libraryLength < kMaxPlaceText) {
    const std::wstring_view file(buffer, libraryLength);
    const size_t slash = file.rfind(L'\\');
    if (slash != std::wstring_view::npos) Copy(paths.productFolder, file.substr(0, slash + 1));
  }
  LowerCaseText(paths.productFolder);

  const bool windows9x = (GetVersion() & 0x80000000u) != 0;
  if (windows9x) {
    Copy(paths.hostsFile, paths.windowsFolder);
  } else if (!HostsFolderFromSettings(paths.windowsFolder, paths.hostsFile)) {
    Copy(paths.hostsFile, paths.windowsFolder);
    Append(paths.hostsFile, L"System32\\Drivers\\Etc\\");
  }
  Append(paths.hostsFile, L"hosts");
  LowerCaseText(paths.hostsFile);

  const DWORD exeLength = GetModuleFileNameW(nullptr, buffer, kMaxPlaceText);
  Copy(paths.executable, exeLength > 0 && exeLength < kMaxPlaceText ? std::wstring_view(buffer, exeLength) : L"");
  LowerCaseText(paths.executable);
  SetLastError(error);
}

void ProtectedPlaces::Build(const PlacePaths& paths) noexcept {
  paths_ = paths;
  fileRules_[0] = {paths_.hostsFile, 0, static_cast<uint8_t>(ID_HOSTS)};
  fileRules_[1] = {paths_.windowsFolder, 1, static_cast<uint8_t>(ID_HIDDENINSTALL)};
  fileRules_[2] = {paths_.productFolder, 0, static_cast<uint8_t>(ID_SELFFILE)};
}

PlaceMatches ProtectedPlaces::MatchFileWrite(std::wstring_view path) const noexcept {
  PlaceMatches matches;
  if (Contains(path, paths_.tempFolder)) return matches;
  for (const FileRule& rule : fileRules_) {
    if (Contains(path, rule.path)) matches.Add(rule.mode, rule.event);
  }
  return matches;
}

PlaceMatches ProtectedPlaces::MatchFileRemoval(std::wstring_view path) const noexcept {
  PlaceMatches matches;
  if (Contains(path, paths_.productFolder)) matches.Add(0, static_cast<uint8_t>(ID_SELFFILE));
  return matches;
}

PlaceMatches ProtectedPlaces::MatchValue(std::wstring_view key, std::wstring_view value,
                                         bool deleting) const noexcept {
  PlaceMatches matches;
  for (const RegistryRule& rule : kRegistryRules) {
    if (key.find(rule.key) == std::wstring_view::npos) continue;
    if (rule.exact && value != rule.value) continue;
    if (rule.event == ID_BROWSERSETTINGS && !deleting && IsBrowserException(value)) continue;
    matches.Add(0, rule.event);
  }
  return matches;
}

const ProtectedPlaces& Places() noexcept { return places; }

const DriveTable& Drives() noexcept {
  // Looked up when a file hook first needs it rather than at start-up: asking the system for the
  // drive types and device names costs about a millisecond under Wine, which every process start
  // would pay, most of them never writing a file. 0: not loaded, 1: one thread is loading, 2: ready.
  static volatile LONG state = 0;
  for (;;) {
    const LONG seen = InterlockedCompareExchange(&state, 1, 0);
    if (seen == 2) return drives;
    if (seen == 0) break;
    Sleep(0);  // another thread is asking the system; none of those calls waits on this one
  }
  drives.LoadFixedDrives();
  InterlockedExchange(&state, 2);  // full barrier: the table is complete before the state says so
  return drives;
}

void BuildProtectedPlaces(HMODULE library) noexcept {
  // Kept off the stack: the paths are several kilobytes, and DllMain may run on a small stack.
  static PlacePaths paths;
  ComputePlacePaths(library, paths);
  places.Build(paths);
}

bool DriveTable::Add(wchar_t letter, std::wstring_view device) noexcept {
  if (count_ >= 26 || device.empty() || device.size() + 1 > kMaxDevice) return false;
  Drive& drive = drives_[count_];
  drive.letter = letter;
  for (size_t i = 0; i < device.size(); ++i) drive.device[i] = device[i];
  // The backslash after the device name belongs to the match, so that "\Device\HarddiskVolume1"
  // never matches the start of "\Device\HarddiskVolume10".
  drive.device[device.size()] = L'\\';
  drive.length = device.size() + 1;
  drive.device[drive.length] = L'\0';
  ++count_;
  return true;
}

void DriveTable::LoadFixedDrives() noexcept {
  const DWORD error = GetLastError();
  const DWORD present = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if ((present & (1u << (letter - L'A'))) == 0) continue;
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    const wchar_t name[] = {letter, L':', L'\0'};
    wchar_t device[MAX_PATH + 1] = {};
    if (QueryDosDeviceW(name, device, MAX_PATH) == 0) continue;
    device[MAX_PATH] = L'\0';
    Add(letter, device);  // the first name of the list the call returns
  }
  SetLastError(error);
}

size_t DriveTable::Convert(wchar_t* path, size_t length) const noexcept {
  for (size_t d = 0; d < count_; ++d) {
    const Drive& drive = drives_[d];
    const std::wstring_view device(drive.device, drive.length);
    size_t read = 0, write = 0;
    bool changed = false;
    // Replacing shortens the text, so it is rewritten in place from left to right.
    while (read < length) {
      if (std::wstring_view(path + read, length - read).starts_with(device)) {
        path[write++] = drive.letter;
        path[write++] = L':';
        path[write++] = L'\\';
        read += device.size();
        changed = true;
      } else {
        path[write++] = path[read++];
      }
    }
    if (!changed) continue;
    length = write;
    break;
  }
  if (std::wstring_view(path, length).find(L'=') != std::wstring_view::npos) {
    if (length < 3) return 0;  // too short to hold "N/A" in place; no rule matches an empty path
    path[0] = L'N';
    path[1] = L'/';
    path[2] = L'A';
    length = 3;
  }
  return length;
}

size_t NormalisePath(wchar_t* path, size_t length, const DriveTable& drives) noexcept {
  // Some systems name files in the drive form already ("\??\C:\..."): drop the prefix so the
  // result compares with the drive-letter paths of the tables.
  constexpr std::wstring_view kDosPrefix = L"\\??\\";
  if (std::wstring_view(path, length).starts_with(kDosPrefix)) {
    for (size_t i = kDosPrefix.size(); i < length; ++i) path[i - kDosPrefix.size()] = path[i];
    length -= kDosPrefix.size();
  }
  length = drives.Convert(path, length);
  LowerCase(path, length);
  return length;
}

size_t NormaliseKeyName(wchar_t* name, size_t length) noexcept {
  LowerCase(name, length);
  // The parts are copied left to right; a part is dropped by moving the write position back to the
  // separator before it.
  static constexpr std::wstring_view kViewParts[] = {L"wow6432node", L"wowaa32node"};
  size_t write = 0;
  size_t read = 0;
  while (read < length) {
    if (name[read] == L'\\') {
      while (read < length && name[read] == L'\\') ++read;
      if (read < length) name[write++] = L'\\';
      continue;
    }
    const size_t partStart = write;
    while (read < length && name[read] != L'\\') name[write++] = name[read++];
    const std::wstring_view part(name + partStart, write - partStart);
    for (const auto view : kViewParts) {
      // A part of its own, not the start of another name; the separator before it goes with it.
      if (part == view && partStart > 0) write = partStart - 1;
    }
  }
  return write;
}

namespace {

// What NtQueryObject writes for ObjectNameInformation: a counted string and its characters.
struct ObjectName {
  USHORT length;  // bytes
  USHORT maximumLength;
  wchar_t* buffer;
};

// What NtQueryKey writes for KeyNameInformation: the length in bytes, then the characters.
struct KeyName {
  ULONG length;
  wchar_t name[1];
};

using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using NtQueryKeyFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kKeyNameInformation = 3;  // XP and later; Windows 2000 refuses the class
constexpr ULONG kLargeNameBytes = 64 * 1024;

template <typename Function>
Function NtdllFunction(const char* name) {
  // Written once by whichever thread comes first; every thread writes the same value.
  return BindProc<Function>(GetModuleHandleW(L"ntdll.dll"), name);
}

NtQueryObjectFn QueryObjectFunction() {
  static NtQueryObjectFn function = nullptr;
  static volatile LONG resolved = 0;
  if (resolved == 0) {
    function = NtdllFunction<NtQueryObjectFn>("NtQueryObject");
    InterlockedExchange(&resolved, 1);
  }
  return function;
}

NtQueryKeyFn QueryKeyFunction() {
  static NtQueryKeyFn function = nullptr;
  static volatile LONG resolved = 0;
  if (resolved == 0) {
    function = NtdllFunction<NtQueryKeyFn>("NtQueryKey");
    InterlockedExchange(&resolved, 1);
  }
  return function;
}

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

HandlePath::~HandlePath() {
  if (large_ != nullptr) HeapFree(GetProcessHeap(), 0, large_);
}

template <typename Query>
void* HandlePath::Fill(Query query, ULONG& size) noexcept {
  const DWORD error = GetLastError();
  void* buffer = small_;
  size = sizeof(small_);
  LONG status = query(buffer, size);
  if (status < 0) {
    // Too small (or any other failure): one more try with the largest name the kernel returns.
    if (large_ == nullptr) large_ = HeapAlloc(GetProcessHeap(), 0, kLargeNameBytes);
    if (large_ != nullptr) {
      buffer = large_;
      size = kLargeNameBytes;
      status = query(buffer, size);
    }
  }
  SetLastError(error);
  return status < 0 ? nullptr : buffer;
}

wchar_t* HandlePath::QueryName(HANDLE handle, size_t& length) noexcept {
  text_ = L"";
  length_ = 0;
  const NtQueryObjectFn query = QueryObjectFunction();
  if (query == nullptr || !Usable(handle)) return nullptr;
  ULONG size = 0;
  void* buffer = Fill(
      [&](void* into, ULONG bytes) {
        ULONG needed = 0;
        return query(handle, kObjectNameInformation, into, bytes, &needed);
      },
      size);
  if (buffer == nullptr) return nullptr;

  auto* name = static_cast<ObjectName*>(buffer);
  const auto* begin = static_cast<const unsigned char*>(buffer);
  const auto* chars = reinterpret_cast<const unsigned char*>(name->buffer);
  // The characters must lie inside the buffer the kernel filled.
  if (name->buffer == nullptr || chars < begin + sizeof(ObjectName) || chars + name->length > begin + size) {
    return nullptr;
  }
  length = name->length / sizeof(wchar_t);
  return name->buffer;
}

wchar_t* HandlePath::QueryKeyName(HANDLE handle, size_t& length) noexcept {
  text_ = L"";
  length_ = 0;
  // The key's own name query answers with the full name of the key that was opened, and needs no
  // right on it; where it is missing (before XP) the object name says the same.
  const NtQueryKeyFn query = QueryKeyFunction();
  if (query != nullptr && Usable(handle)) {
    ULONG size = 0;
    void* buffer = Fill(
        [&](void* into, ULONG bytes) {
          ULONG needed = 0;
          return query(handle, kKeyNameInformation, into, bytes, &needed);
        },
        size);
    if (buffer != nullptr) {
      auto* name = static_cast<KeyName*>(buffer);
      // The characters must lie inside the buffer the kernel filled.
      if (name->length <= size - offsetof(KeyName, name) && name->length > 0) {
        length = name->length / sizeof(wchar_t);
        return name->name;
      }
    }
  }
  return QueryName(handle, length);
}

bool HandlePath::QueryFile(HANDLE handle, const DriveTable& drives) noexcept {
  size_t length = 0;
  wchar_t* text = QueryName(handle, length);
  if (text == nullptr) return false;
  length_ = NormalisePath(text, length, drives);
  text_ = text;
  return true;
}

bool HandlePath::QueryKey(HANDLE handle) noexcept {
  size_t length = 0;
  wchar_t* text = QueryKeyName(handle, length);
  if (text == nullptr) return false;
  length_ = NormaliseKeyName(text, length);
  text_ = text;
  return true;
}

size_t FormatValueLine(wchar_t* out, size_t capacity, DWORD processId, std::wstring_view executable,
                       std::wstring_view key, std::wstring_view value, bool deleting) noexcept {
  if (capacity == 0) return 0;
  size_t at = 0;
  auto put = [&](std::wstring_view part) {
    for (const wchar_t c : part) {
      if (at + 1 >= capacity) break;
      out[at++] = c;
    }
  };
  wchar_t digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + processId % 10);
    processId /= 10;
  } while (processId != 0);
  wchar_t number[12];
  for (size_t i = 0; i < count; ++i) number[i] = digits[count - 1 - i];

  put(L"(PID: ");
  put(std::wstring_view(number, count));
  put(L", ");
  put(executable);
  put(L"): ");
  if (deleting) {
    put(L"Captured delete event inside key: ");
    put(key);
    put(L" || Value name: ");
    put(value);
  } else {
    put(L"Captured write event to key: \"");
    put(key);
    put(L"\" || Value name: \"");
    put(value);
    put(L"\"");
  }
  out[at] = L'\0';
  return at;
}

}  // namespace dw::hook
