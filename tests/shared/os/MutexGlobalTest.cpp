// Global mutexes: naming, sharing, ownership, and a descriptor that keeps others from taking over.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>

#include <optional>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "mutex_global.h"

namespace {

// A well-known SID in a buffer.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

std::vector<BYTE> OwnUserSid() {
  dw::ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
  std::vector<BYTE> buffer(512);
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// Rights the DACL allows the SID through entries naming it; nullopt when no entry names it.
std::optional<ACCESS_MASK> AllowedFor(PACL dacl, std::vector<BYTE>& sid) {
  std::optional<ACCESS_MASK> rights;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (EqualSid(&allowed->SidStart, sid.data())) rights = rights.value_or(0) | allowed->Mask;
  }
  return rights;
}

// A descriptor as the suite wants it for its global objects.
void ExpectSafeDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present) << "no DACL: the object would get the creator's default";
  ASSERT_NE(nullptr, dacl) << "null DACL: anyone could rewrite the access list";

  const struct {
    const char* who;
    std::vector<BYTE> sid;
  } fullAccess[] = {
      {"SYSTEM", WellKnownSid(WinLocalSystemSid)},
      {"Administrators", WellKnownSid(WinBuiltinAdministratorsSid)},
      {"own user", OwnUserSid()},
  };
  for (auto entry : fullAccess) {
    ASSERT_FALSE(entry.sid.empty()) << entry.who;
    EXPECT_EQ(std::optional<ACCESS_MASK>(MUTEX_ALL_ACCESS), AllowedFor(dacl, entry.sid)) << entry.who;
  }

  std::vector<BYTE> everyone = WellKnownSid(WinWorldSid);
  const std::optional<ACCESS_MASK> everyoneRights = AllowedFor(dacl, everyone);
  ASSERT_TRUE(everyoneRights) << "others could not even open the mutex";
  EXPECT_EQ(static_cast<ACCESS_MASK>(SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE), *everyoneRights);
  EXPECT_EQ(0u, *everyoneRights & (WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL | GENERIC_WRITE));
}

TEST(GlobalMutexSecurity, DescriptorGivesOthersOpenAndWaitOnly) {
  dw::SecurityAttributes security;
  ASSERT_TRUE(dw::OpenSecurityAttributes(security));
  SECURITY_ATTRIBUTES* attributes = security.Attributes();
  ASSERT_NE(nullptr, attributes);
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), attributes->nLength);
  EXPECT_FALSE(attributes->bInheritHandle);
  EXPECT_EQ(security.Descriptor(), attributes->lpSecurityDescriptor);
  ExpectSafeDescriptor(attributes->lpSecurityDescriptor);

  // Moving hands the descriptor over; the source no longer offers one.
  dw::SecurityAttributes moved = std::move(security);
  EXPECT_EQ(nullptr, security.Attributes());
  ASSERT_NE(nullptr, moved.Attributes());
  EXPECT_EQ(moved.Descriptor(), moved.Attributes()->lpSecurityDescriptor);
}

TEST(GlobalMutex, CreatedInTheGlobalNamespaceAndOpenedFromThere) {
  const std::wstring name = dwtest::UniqueName(L"dw_os_mutex");
  dw::ScopedHandle created = dw::CreateGlobalMutex(name);
  ASSERT_TRUE(created) << GetLastError();
  EXPECT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

  // It is the "Global\" object, and others reach it through the open routine.
  dw::ScopedHandle direct(OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + name).c_str()));
  EXPECT_TRUE(direct) << GetLastError();
  dw::ScopedHandle opened = dw::OpenGlobalMutex(name);
  ASSERT_TRUE(opened) << GetLastError();

  // The handle is not handed down to child processes.
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(created.Get(), &flags));
  EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);

  // The mutex object carries the safe descriptor.
  std::vector<BYTE> descriptor(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetKernelObjectSecurity(created.Get(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                      static_cast<DWORD>(descriptor.size()), &needed))
      << GetLastError();
  ExpectSafeDescriptor(descriptor.data());

  // Not owned at creation: another thread acquires it at once through the opened handle.
  DWORD waited = WAIT_FAILED;
  std::thread other([&] {
    waited = WaitForSingleObject(opened.Get(), 0);
    if (waited == WAIT_OBJECT_0) ReleaseMutex(opened.Get());
  });
  other.join();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited);
}

// Single-instance checks rely on the last error after creating an existing mutex.
TEST(GlobalMutex, SecondCreationReportsTheExistingMutex) {
  const std::wstring name = dwtest::UniqueName(L"dw_os_mutex");
  dw::ScopedHandle first = dw::CreateGlobalMutex(name);
  ASSERT_TRUE(first);
  dw::ScopedHandle second = dw::CreateGlobalMutex(name);
  const DWORD error = GetLastError();
  ASSERT_TRUE(second);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
}

TEST(GlobalMutex, OpenFindsNothingUnderAnUnknownName) {
  dw::ScopedHandle opened = dw::OpenGlobalMutex(dwtest::UniqueName(L"dw_os_no_such_mutex"));
  EXPECT_FALSE(opened);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// An empty name would otherwise make an unnamed mutex that nobody else can find.
TEST(GlobalMutex, UnusableNamesGiveNoHandle) {
  const std::wstring unusable[] = {L"", std::wstring(L"dw_os\0tail", 10)};
  for (const std::wstring& name : unusable) {
    EXPECT_FALSE(dw::CreateGlobalMutex(name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    EXPECT_FALSE(dw::OpenGlobalMutex(name));
  }
}

}  // namespace
