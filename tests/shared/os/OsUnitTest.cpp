// System kind, drive types, device-path conversion, elevation, local Unix time and long paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <ole2.h>  // SystemTimeToVariantTime

#include <limits>
#include <optional>

#include "OsUnit.h"
#include "TestSupport.h"

namespace {

TEST(OsKind, VersionFactsMapToTheirKind) {
  constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
  constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;
  struct Case {
    dw::OsVersion version;
    bool wow64;
    uint8_t kind;
  };
  const Case cases[] = {
      {{k9x, 4, 0, L""}, false, 0},
      {{k9x, 4, 10, L""}, false, 1},
      {{k9x, 4, 10, L" A "}, false, 2},
      {{k9x, 4, 10, L"A"}, false, 1},  // "A" must be the second character
      {{k9x, 4, 90, L""}, false, 3},
      {{k9x, 4, 20, L""}, false, 255},
      {{k9x, 5, 0, L""}, false, 255},
      {{kNt, 3, 51, L""}, false, 4},
      {{kNt, 4, 0, L"Service Pack 6"}, false, 4},
      {{kNt, 5, 0, L""}, false, 5},
      {{kNt, 5, 1, L"Service Pack 3"}, false, 6},
      {{kNt, 5, 2, L""}, true, 7},  // WOW64 only splits NT 6
      {{kNt, 5, 3, L""}, false, 255},
      {{kNt, 6, 0, L""}, false, 8},
      {{kNt, 6, 1, L""}, true, 9},
      {{kNt, 10, 0, L""}, false, 255},
      {{VER_PLATFORM_WIN32s, 3, 1, L""}, false, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, dw::OsKindFromVersion(c.version, c.wow64))
        << "platform " << c.version.platformId << " version " << c.version.major << "." << c.version.minor;
  }
}

bool MajorVersionIs(DWORD major, BYTE condition) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = major;
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, condition));
}

// Compared with what other system calls say: a 32-bit prefix or Windows gives 8, a 64-bit one 9
// (to a 32-bit process under WOW64 and to a 64-bit process alike).
TEST(OsKind, RunningSystemMatchesItsVersionAndBitness) {
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);
  const bool on64BitSystem = native.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
  const bool thirtyTwoBitProcess = sizeof(void*) == 4;
  EXPECT_EQ(on64BitSystem && thirtyTwoBitProcess, dw::IsWow64());

  if (MajorVersionIs(6, VER_EQUAL)) {
    EXPECT_EQ(on64BitSystem ? 9 : 8, dw::GetOperatingSystem());
  } else if (MajorVersionIs(6, VER_GREATER)) {
    EXPECT_EQ(255, dw::GetOperatingSystem());
  } else {
    GTEST_SKIP() << "system older than NT 6";
  }
}

TEST(DriveType, FixedSystemDriveAndLettersWithoutRoot) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(0u, GetWindowsDirectoryW(windows, MAX_PATH));
  EXPECT_EQ(L"Fixed", dw::DriveTypeText(windows[0] - L'A'));

  const DWORD present = GetLogicalDrives();
  int absent = 0;
  for (int letter = 0; letter < 26; ++letter) {
    if (present & (1u << letter)) continue;
    ++absent;
    EXPECT_EQ(L"Path does not exists", dw::DriveTypeText(letter)) << static_cast<char>('A' + letter);
  }
  EXPECT_GT(absent, 0) << "every letter is in use: the no-root case went unchecked";
  EXPECT_EQ(L"Path does not exists", dw::DriveTypeText(-1));
  EXPECT_EQ(L"Path does not exists", dw::DriveTypeText(26));
}

std::wstring RootOf(wchar_t letter) { return std::wstring{letter, L':', L'\\'}; }

std::wstring DeviceOf(wchar_t letter) {
  const wchar_t drive[] = {letter, L':', L'\0'};
  wchar_t device[1024] = {};
  return QueryDosDeviceW(drive, device, 1024) ? device : L"";
}

bool Convertible(wchar_t letter) {
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  return (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) && !DeviceOf(letter).empty();
}

// A fixed or removable drive other than C: whose letter comes later, with its device name.
std::optional<wchar_t> LaterConvertibleDrive() {
  for (wchar_t letter = L'D'; letter <= L'Z'; ++letter) {
    if (Convertible(letter)) return letter;
  }
  return std::nullopt;
}

// The drive whose device is exactly this one, if any (then it is converted like C:).
std::optional<wchar_t> DriveOfDevice(const std::wstring& device) {
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (Convertible(letter) && DeviceOf(letter) == device) return letter;
  }
  return std::nullopt;
}

TEST(DevicePath, BecomesDrivePathOnlyForWholeDeviceNames) {
  ASSERT_TRUE(Convertible(L'C'));
  const std::wstring c = DeviceOf(L'C');  // "\Device\HarddiskVolume1" on Wine
  // Volume 10 must not be read as volume 1 followed by "0".
  const std::wstring tenth = c + L"0";
  const std::optional<wchar_t> tenthDrive = DriveOfDevice(tenth);
  const std::wstring tenthPath = tenth + L"\\x.exe";
  const std::wstring tenthExpected = tenthDrive ? RootOf(*tenthDrive) + L"x.exe" : tenthPath;

  std::wstring lowerCase = c + L"\\x.exe";
  CharLowerBuffW(lowerCase.data(), static_cast<DWORD>(lowerCase.size()));

  const struct {
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {c + L"\\windows\\x.exe", L"C:\\windows\\x.exe"},
      {c + L"\\a\\" + c + L"\\b.exe", L"C:\\a\\C:\\b.exe"},  // every occurrence
      {tenthPath, tenthExpected},
      {c, c},                                      // no backslash after the name: not a path on it
      {lowerCase, lowerCase},                      // names are matched as the system gives them
      {L"\\Device\\NoSuchDevice\\x.exe", L"\\Device\\NoSuchDevice\\x.exe"},
      {c + L"\\folder=1\\x.exe", L"N/A"},
      {L"", L""},
  };
  for (const auto& item : cases) EXPECT_EQ(item.expected, dw::DevicePathToDrivePath(item.path)) << item.path;
}

TEST(DevicePath, StopsAtTheFirstDriveThatMatched) {
  const std::optional<wchar_t> later = LaterConvertibleDrive();
  if (!later) GTEST_SKIP() << "only one fixed or removable drive";
  const std::wstring other = DeviceOf(*later);  // "\Device\HarddiskVolume2" (Z:) on Wine
  const std::wstring c = DeviceOf(L'C');

  EXPECT_EQ(RootOf(*later) + L"y.exe", dw::DevicePathToDrivePath(other + L"\\y.exe"));
  // C: comes first: its replacement ends the search, so the later drive's name stays.
  EXPECT_EQ(other + L"\\a\\C:\\b.exe", dw::DevicePathToDrivePath(other + L"\\a\\" + c + L"\\b.exe"));
}

TEST(Elevation, TypeAgreesWithTheTokensElevation) {
  const int type = dw::GetElevationType();
  ASSERT_GE(type, 1);
  ASSERT_LE(type, 3);

  dw::ScopedHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  ASSERT_TRUE(GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &length));
  if (type == TokenElevationTypeFull) {
    EXPECT_NE(0u, elevation.TokenIsElevated);
  } else if (type == TokenElevationTypeLimited) {
    EXPECT_EQ(0u, elevation.TokenIsElevated);
  }
}

TEST(LocalUnixTime, CountsSecondsFrom1970RoundedToTheNearest) {
  constexpr double kSecond = 1.0 / 86400.0;
  const struct {
    double dateTime;
    int64_t seconds;
  } cases[] = {
      {25569.0, 0},
      {25569.5, 43200},
      {25568.0, -86400},
      {25569.0 + 1.4 * kSecond, 1},
      {25569.0 + 1.6 * kSecond, 2},
      {25569.0 - 1.4 * kSecond, -1},
      {25569.0 - 1.6 * kSecond, -2},
      {0.0, -2209161600LL},  // 1899-12-30 itself
  };
  for (const auto& c : cases) EXPECT_EQ(c.seconds, dw::LocalUnixTime(c.dateTime)) << c.dateTime;
}

// Date-times made by the system's own conversion land on well-known Unix times.
TEST(LocalUnixTime, AgreesWithSystemDateTimes) {
  const struct {
    SYSTEMTIME time;
    int64_t seconds;
  } cases[] = {
      {{2009, 2, 5, 13, 23, 31, 30, 0}, 1234567890},
      {{1969, 12, 3, 31, 12, 0, 0, 0}, -43200},
      {{2038, 1, 2, 19, 3, 14, 8, 0}, 2147483648LL},  // past the 32-bit range
      {{1900, 1, 1, 1, 0, 0, 0, 0}, -2208988800LL},
  };
  for (const auto& c : cases) {
    double dateTime = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&c.time), &dateTime));
    EXPECT_EQ(c.seconds, dw::LocalUnixTime(dateTime)) << c.time.wYear;
  }
}

TEST(LocalUnixTime, ValuesThatAreNoDateGiveZero) {
  EXPECT_EQ(0, dw::LocalUnixTime(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(0, dw::LocalUnixTime(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(0, dw::LocalUnixTime(1e300));
  EXPECT_EQ(0, dw::LocalUnixTime(-1e300));
}

bool EndsWith(const std::wstring& text, std::wstring_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The system's short form of a path, or empty.
std::wstring ShortPath(const std::wstring& path) {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

TEST(LongPath, ExpandsShortNamesAndKeepsWhatItCannotExpand) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring file = folder / L"a rather long file name.text";
  ASSERT_TRUE(dwtest::WriteBytes(file, "x"));
  const std::wstring shortForm = ShortPath(file);
  ASSERT_FALSE(shortForm.empty());
  ASSERT_NE(file, shortForm);

  // The temporary folder may itself hold short names on some systems: compare expanded forms,
  // and the tail where the short name was.
  const std::wstring expanded = dw::LongPath(shortForm);
  EXPECT_EQ(dw::LongPath(file), expanded);
  EXPECT_TRUE(EndsWith(expanded, L"\\a rather long file name.text")) << expanded;

  const std::wstring missing = folder / L"NOSUCH~1.TXT";
  EXPECT_EQ(missing, dw::LongPath(missing));
  EXPECT_EQ(L"", dw::LongPath(L""));
}

// Past MAX_PATH the first buffer is too small and the expansion has to grow it. The folders are
// made through "\\?\", but the short form is passed without it, as a program would hold it.
TEST(LongPath, ExpandsPathsLongerThanMaxPath) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring extended = L"\\\\?\\";
  std::wstring deep = extended + folder.Path();
  for (int level = 0; level < 10; ++level) {
    deep += L"\\a rather long folder name " + std::to_wstring(level);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << level;
  }
  const std::wstring file = deep + L"\\a rather long file name.text";
  ASSERT_TRUE(dwtest::WriteBytes(file, "x"));
  std::wstring shortForm = ShortPath(file);
  ASSERT_EQ(0u, shortForm.rfind(extended, 0)) << shortForm;
  shortForm.erase(0, extended.size());
  ASSERT_LT(shortForm.size(), static_cast<size_t>(MAX_PATH)) << shortForm;

  const std::wstring expanded = dw::LongPath(shortForm);
  EXPECT_GT(expanded.size(), static_cast<size_t>(MAX_PATH)) << expanded;
  EXPECT_TRUE(EndsWith(expanded, L"\\a rather long folder name 9\\a rather long file name.text")) << expanded;
}

}  // namespace
