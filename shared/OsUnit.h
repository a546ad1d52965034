// Operating-system facts every program of the suite asks: system kind, WOW64, drives, processes.
//
// Error contract: nothing here throws or reports an error; a routine that cannot find out what it
// was asked returns its neutral value (empty text, "|", 0 or the kind 255) as documented below.
// Running out of memory also gives the neutral value (empty text for the path conversions).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace dw {

// Operating-system kind: one byte that tells the platform family and version apart.
enum OsKind : uint8_t {
  kOsWindows95 = 0,
  kOsWindows98 = 1,
  kOsWindows98SE = 2,
  kOsWindowsMe = 3,
  kOsNt4 = 4,        // NT 4 or older
  kOsWindows2000 = 5,
  kOsWindowsXp = 6,
  kOsNt52 = 7,       // Server 2003, XP x64
  kOsNt6 = 8,        // NT 6.x, not under 64-bit Windows
  kOsNt6Wow64 = 9,   // NT 6.x, a 32-bit process on 64-bit Windows
  kOsUnknown = 255,  // other platform or version, or the version query failed
};

// The version facts the kind is made of.
struct OsVersion {
  DWORD platformId = 0;  // VER_PLATFORM_WIN32_WINDOWS (9x) or VER_PLATFORM_WIN32_NT
  DWORD major = 0;
  DWORD minor = 0;
  std::wstring servicePack;  // the version query's service-pack text
};

// Kind of the given version; wow64 only matters for NT 6.x.
uint8_t OsKindFromVersion(const OsVersion& version, bool wow64);

// Kind of the running system, from its real version (not the one shown to old programs).
// Computed on the first call and kept.
uint8_t GetOperatingSystem();

// True for the 9x family (kinds 0 to 3), whose calls take ANSI texts.
inline bool IsWindows9x(uint8_t kind) { return kind <= kOsWindowsMe; }

// Whether this is a 32-bit process on 64-bit Windows; false where the system has no WOW64 test.
// Asked once and remembered.
bool IsWow64();

// Text of the drive type of the root of letter number 0 ("A") to 25 ("Z"): "?", "Path does not
// exists", "Removable", "Fixed", "Remote", "CD_ROM", "RAMDISK" or "Unknown". A number outside
// 0..25 has no root and gives "Path does not exists".
std::wstring DriveTypeText(int letterNumber);

// Turns a device path ("\Device\HarddiskVolume1\x.exe") into a drive path ("C:\x.exe") through the
// fixed and removable drives; a result containing "=" becomes "N/A"; paths on no such drive are
// returned unchanged.
std::wstring DevicePathToDrivePath(const std::wstring& path);

// Full path of the executable of the process, or empty when it cannot be found.
std::wstring GetProcessFilename(DWORD processId);

// "|" followed by the full path of each module of the process and "|"; "|" alone when the process
// cannot be opened or its modules cannot be listed.
std::wstring GetProcessModules(DWORD processId);

// Elevation type of the own process token: 1 default, 2 full, 3 limited; 0 when not available.
int GetElevationType();

// Whole seconds since 1970-01-01 of a date-time counted in days since 1899-12-30 (the local
// clock, no time-zone correction), rounded to the nearest second; 0 for a value that is not a
// date (not finite, or beyond the 64-bit range).
int64_t LocalUnixTime(double dateTime);

// The path with its short (8.3) names expanded; the input when the system cannot expand it.
std::wstring LongPath(const std::wstring& path);

}  // namespace dw
