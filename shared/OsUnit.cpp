// System kind, WOW64 test, drive types, device paths and process facts; see OsUnit.h.
#include "OsUnit.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Handle.h"
#include "PsAPIVista.h"

// <tlhelp32.h> maps these to the W forms under UNICODE; the 9x branch needs the ANSI ones, which
// are the only ones that work there.
#undef Process32First
#undef Process32Next

namespace dw {
namespace {

constexpr DWORD kProcessQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

std::wstring AnsiToWide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

// The real version: GetVersionExW tells programs without a compatibility manifest that Windows 8.1
// and later are 6.2, so ask ntdll first. The 9x family has neither ntdll's call nor working W forms.
bool QueryVersion(OsVersion& version) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is mapped into every NT process for its lifetime: the handle is not ours to free.
  const auto rtlGetVersion = BindProc<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");

  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if ((rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) || GetVersionExW(&info)) {
    version = {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.szCSDVersion};
    return true;
  }
  OSVERSIONINFOA ansi{};
  ansi.dwOSVersionInfoSize = sizeof ansi;
  if (!GetVersionExA(&ansi)) return false;
  version = {ansi.dwPlatformId, ansi.dwMajorVersion, ansi.dwMinorVersion, AnsiToWide(ansi.szCSDVersion)};
  return true;
}

uint8_t ComputeOperatingSystem() try {
  OsVersion version;
  if (!QueryVersion(version)) return kOsUnknown;
  // The WOW64 question only means something on NT 6. Kind 9 tells its readers that the system is a
  // 64-bit one, which a 64-bit process knows without asking (it is never a WOW64 process itself).
  const bool nt6 = version.platformId == VER_PLATFORM_WIN32_NT && version.major == 6;
  return OsKindFromVersion(version, nt6 && (sizeof(void*) == 8 || IsWow64()));
} catch (...) {
  return kOsUnknown;
}

bool AskWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Absent before XP SP2; kernel32 itself is never unloaded, so the handle is not ours to free.
  const auto isWow64Process =
      BindProc<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// GetDriveTypeW code of the root of letter number 0..25; DRIVE_NO_ROOT_DIR outside that range.
UINT DriveTypeCode(int letterNumber) {
  if (letterNumber < 0 || letterNumber > 25) return DRIVE_NO_ROOT_DIR;
  const wchar_t root[] = {static_cast<wchar_t>(L'A' + letterNumber), L':', L'\\', L'\0'};
  return GetDriveTypeW(root);
}

// Current device name of "X:" (the first string QueryDosDeviceW gives); empty when unknown.
std::wstring DeviceNameOfDrive(wchar_t letter) {
  const wchar_t drive[] = {letter, L':', L'\0'};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    if (QueryDosDeviceW(drive, buffer.data(), static_cast<DWORD>(buffer.size())) != 0) {
      return std::wstring(buffer.c_str());
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The 9x family has no process-status library: walk a toolhelp snapshot instead.
std::wstring ProcessFilenameFromSnapshot(DWORD processId) {
  ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return {};
  tagPROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == processId) return AnsiToWide(entry.szExeFile);
  }
  return {};
}

}  // namespace

uint8_t OsKindFromVersion(const OsVersion& version, bool wow64) {
  if (version.platformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (version.major != 4) return kOsUnknown;
    switch (version.minor) {
      case 0:
        return kOsWindows95;
      case 10:
        // Windows 98 SE reports " A " as its service-pack text.
        return version.servicePack.size() >= 2 && version.servicePack[1] == L'A' ? kOsWindows98SE
                                                                                 : kOsWindows98;
      case 90:
        return kOsWindowsMe;
      default:
        return kOsUnknown;
    }
  }
  if (version.platformId == VER_PLATFORM_WIN32_NT) {
    if (version.major <= 4) return kOsNt4;
    if (version.major == 5) {
      switch (version.minor) {
        case 0:
          return kOsWindows2000;
        case 1:
          return kOsWindowsXp;
        case 2:
          return kOsNt52;
        default:
          return kOsUnknown;
      }
    }
    if (version.major == 6) return wow64 ? kOsNt6Wow64 : kOsNt6;
  }
  return kOsUnknown;
}

uint8_t GetOperatingSystem() {
  static const uint8_t kind = ComputeOperatingSystem();
  return kind;
}

bool IsWow64() {
  static const bool wow64 = AskWow64();
  return wow64;
}

std::wstring DriveTypeText(int letterNumber) try {
  switch (DriveTypeCode(letterNumber)) {
    case DRIVE_UNKNOWN:
      return L"?";
    case DRIVE_NO_ROOT_DIR:
      return L"Path does not exists";
    case DRIVE_REMOVABLE:
      return L"Removable";
    case DRIVE_FIXED:
      return L"Fixed";
    case DRIVE_REMOTE:
      return L"Remote";
    case DRIVE_CDROM:
      return L"CD_ROM";
    case DRIVE_RAMDISK:
      return L"RAMDISK";
    default:
      return L"Unknown";
  }
} catch (...) {
  return {};
}

std::wstring DevicePathToDrivePath(const std::wstring& path) try {
  std::wstring result = path;
  for (int letterNumber = 0; letterNumber < 26; ++letterNumber) {
    const wchar_t letter = static_cast<wchar_t>(L'A' + letterNumber);
    const std::wstring device = DeviceNameOfDrive(letter);
    // An empty name would turn every backslash of the path into a drive root. The backslash keeps
    // volume 1 from matching the start of volume 10.
    if (device.empty() || path.find(device + L'\\') == std::wstring::npos) continue;
    // Asked only of a drive that matches: the type may take a round trip to the mount manager.
    const UINT type = DriveTypeCode(letterNumber);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    result = ReplaceAll(path, device + L'\\', std::wstring{letter, L':', L'\\'});
    if (result.find(L'=') != std::wstring::npos) result = L"N/A";
    if (result != path) break;
  }
  return result;
} catch (...) {
  return {};
}

std::wstring GetProcessFilename(DWORD processId) try {
  const uint8_t kind = GetOperatingSystem();
  if (IsWindows9x(kind)) return ProcessFilenameFromSnapshot(processId);

  ScopedHandle process(OpenProcess(kProcessQueryAndRead, FALSE, processId));
  if (!process) return {};
  if (kind < kOsNt6) {
    std::wstring name(32768, L'\0');
    const DWORD length =
        GetModuleFileNameExW(process.Get(), nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(std::min<size_t>(length, name.size()));
    return name;
  }
  // NT 6 and later (and kinds this build does not know): the image name works across 32/64 bits
  // but comes as a device path.
  wchar_t image[MAX_PATH] = {};
  const DWORD length = VistaGetProcessImageFileNameW(process.Get(), image, MAX_PATH);
  if (length == 0) return {};
  return DevicePathToDrivePath(std::wstring(image, std::min<DWORD>(length, MAX_PATH)));
} catch (...) {
  return {};
}

std::wstring GetProcessModules(DWORD processId) try {
  std::wstring list = L"|";
  ScopedHandle process(OpenProcess(kProcessQueryAndRead, FALSE, processId));
  if (!process) return list;

  // On NT 6 the plain enumeration leaves out the 32-bit modules when the caller is 64-bit and
  // the other way round; the extended one lists both.
  const bool extended = GetOperatingSystem() >= kOsNt6;
  const auto enumerate = [&](HMODULE* modules, DWORD bytes, DWORD* needed) {
    return extended ? VistaEnumProcessModulesEx(process.Get(), modules, bytes, needed, LIST_MODULES_ALL)
                    : EnumProcessModules(process.Get(), modules, bytes, needed);
  };

  DWORD needed = 0;
  enumerate(nullptr, 0, &needed);
  const size_t count = needed / sizeof(HMODULE);
  // A count of 500 or more is taken for a broken answer rather than a real process.
  if (count == 0 || count >= 500) return list;

  std::vector<HMODULE> modules(count);
  DWORD filled = 0;
  if (!enumerate(modules.data(), static_cast<DWORD>(count * sizeof(HMODULE)), &filled)) return list;
  const size_t listed = std::min<size_t>(count, filled / sizeof(HMODULE));
  if (listed == 0 || modules[0] == nullptr) return list;

  for (size_t i = 0; i < listed; ++i) {
    wchar_t name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameExW(process.Get(), modules[i], name, MAX_PATH);
    // A module unloaded since the enumeration has no name; an empty field would break the list.
    if (length == 0) continue;
    list.append(name, std::min<DWORD>(length, MAX_PATH)).push_back(L'|');
  }
  return list;
} catch (...) {
  return L"|";
}

int GetElevationType() {
  ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return 0;
  TOKEN_ELEVATION_TYPE type{};
  DWORD length = 0;
  // Systems before Vista do not know this information class and fail the call.
  if (!GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof type, &length)) return 0;
  const int value = static_cast<int>(type);
  return value >= TokenElevationTypeDefault && value <= TokenElevationTypeLimited ? value : 0;
}

int64_t LocalUnixTime(double dateTime) {
  constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
  constexpr double kSecondsPerDay = 86400.0;
  const double seconds = std::round((dateTime - kUnixEpochDays) * kSecondsPerDay);
  // Converting a value outside the 64-bit range (or NaN) is undefined: refuse it.
  const double limit = std::ldexp(1.0, 63);
  if (!std::isfinite(seconds) || seconds >= limit || seconds < -limit) return 0;
  return static_cast<int64_t>(seconds);
}

std::wstring LongPath(const std::wstring& path) try {
  std::wstring buffer(MAX_PATH, L'\0');
  // A too-small buffer gets the needed size back; the path may change between calls, so retry a
  // few times rather than once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return path;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
  return path;
} catch (...) {
  return {};
}

}  // namespace dw
