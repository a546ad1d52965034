// The RAII owners: closing, handing over and the caller's last error.
#include <gtest/gtest.h>

#include "Handle.h"

namespace {

// Opens real events and a real registry key through the owning wrappers, then asks the system
// whether the raw handle is still open instead of trusting the wrapper's own answer. The tests
// copy the raw handle out first, because an owner that has closed it or handed it on no longer
// reports it.
bool IsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

TEST(ScopedHandle, ClosesAtScopeEndAndOnReset) {
  HANDLE raw = nullptr;
  {
    dw::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.Valid());
    raw = event.Get();
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  dw::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  raw = event.Get();
  // The new event is created before Reset closes the old one, so the two handles cannot share a
  // value and IsOpen(raw) really tests the old handle.
  event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_TRUE(event.Valid());
}

TEST(ScopedHandle, MoveAndTakeHandOverOwnership) {
  dw::ScopedHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE raw = first.Get();
  dw::ScopedHandle second(std::move(first));
  EXPECT_FALSE(first.Valid());
  EXPECT_EQ(raw, second.Get());

  HANDLE taken = second.Take();
  EXPECT_FALSE(second.Valid());
  EXPECT_TRUE(IsOpen(taken));  // nobody closed it
  CloseHandle(taken);
}

TEST(ScopedHandle, ClosingKeepsTheLastError) {
  {
    dw::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Set after CreateEventW, which changes the last error itself; the closing brace then runs the
    // destructor between this call and the check.
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(ScopedFileHandle, TreatsBothNoneValuesAsInvalid) {
  EXPECT_FALSE(dw::ScopedFileHandle(INVALID_HANDLE_VALUE).Valid());
  EXPECT_FALSE(dw::ScopedFileHandle(nullptr).Valid());
  EXPECT_EQ(INVALID_HANDLE_VALUE, dw::ScopedFileHandle().Get());
  EXPECT_EQ(nullptr, dw::ScopedHandle().Get());
}

TEST(ScopedKey, ClosesRegistryKeys) {
  dw::ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, key.Receive()));
  const HKEY raw = key.Get();
  key.Reset();
  DWORD subkeys = 0;
  // The query on the saved raw key has to fail, which shows that Reset closed the key and did more
  // than forget it.
  EXPECT_NE(ERROR_SUCCESS, RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
