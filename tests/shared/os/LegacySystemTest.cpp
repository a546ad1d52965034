// What stands in for the system functions Windows XP and 2000 lack: the 64-bit tick count built
// from GetTickCount, and deleting a registry tree.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Handle.h"
#include "LegacyImports.h"
#include "RegistryTree.h"

namespace {

TEST(ExtendTickCount, CarriesTheHighHalfAndCountsWraps) {
  const struct {
    ULONGLONG previous;
    DWORD low;
    ULONGLONG expected;
  } cases[] = {
      {0, 0, 0},
      {0, 1000, 1000},
      {1000, 1500, 1500},
      {0x1'0000'0010ull, 0x20, 0x1'0000'0020ull},   // high half carried
      {0xFFFF'FFF0ull, 0x10, 0x1'0000'0010ull},      // the low half wrapped: one more
      {0x2'FFFF'FF00ull, 0x5, 0x3'0000'0005ull},     // a later wrap
      {0x1'0000'0500ull, 0x400, 0x1'0000'0500ull},   // a late reader: never back
      {0x1'8000'0001ull, 0x0, 0x2'0000'0000ull},     // more than half the range behind is a wrap
      {0x1'8000'0000ull, 0x1, 0x1'8000'0000ull},     // less than half is a late reader
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, dw::ExtendTickCount(c.previous, c.low)) << std::hex << c.previous << " " << c.low;
  }
}

TEST(ExtendTickCount, TheStandInFollowsTheSystemCount) {
  // GetTickCount64 here reaches the stand-in (the import table names none), which binds the
  // system's function where there is one: its low half lies between two GetTickCount readings
  // taken around it, and it never goes back.
  for (int round = 0; round < 1000; ++round) {
    const DWORD before = GetTickCount();
    const ULONGLONG count = GetTickCount64();
    const DWORD after = GetTickCount();
    ASSERT_LE(static_cast<DWORD>(static_cast<DWORD>(count) - before), static_cast<DWORD>(after - before)) << round;
    ASSERT_LE(count, GetTickCount64()) << round;
  }
}

constexpr wchar_t kTestKey[] = L"Software\\DialWardTests\\RegistryTree";

void CreateKey(const std::wstring& path) {
  dw::ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                           key.Receive(), nullptr));
  const DWORD value = 7;
  RegSetValueExW(key.Get(), L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

bool KeyExists(const std::wstring& path) {
  dw::ScopedKey key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

TEST(DeleteKeyTree, RemovesTheKeyAndEverythingBelowAndNothingBeside) {
  const std::wstring root = kTestKey;
  const std::wstring beside = root + L"Beside";
  CreateKey(root + L"\\a\\b\\c");
  CreateKey(root + L"\\a\\d");
  for (int i = 0; i < 40; ++i) CreateKey(root + L"\\many\\" + std::to_wstring(i));
  CreateKey(beside);

  EXPECT_EQ(ERROR_SUCCESS, dw::DeleteKeyTree(HKEY_CURRENT_USER, root));
  EXPECT_FALSE(KeyExists(root));
  EXPECT_TRUE(KeyExists(beside));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, dw::DeleteKeyTree(HKEY_CURRENT_USER, root));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, dw::DeleteKeyTree(HKEY_CURRENT_USER, L""));
  EXPECT_EQ(ERROR_SUCCESS, dw::DeleteKeyTree(HKEY_CURRENT_USER, beside));
}

}  // namespace
