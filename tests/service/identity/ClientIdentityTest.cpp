// The service's view of a pipe client: the thread acts with the client's identity only while asked
// to, and only an administrator's token counts as one.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "Handle.h"
#include "ProductRegistry.h"
#include "commands/RegistryCommands.h"
#include "pipes/ClientIdentity.h"

namespace dw::service {
namespace {

// Checks impersonation over a real named pipe, the administrator test on tokens built for it, and
// the rules for writing registry keys. ConnectedPipe supplies a server handle whose client
// TClientIdentity can act as, and ThreadHasToken looks at the thread before, during and after that
// object's life. The token test needs no pipe: it derives two impersonation tokens from the
// process's own token and expects opposite answers. The pipe name is fixed and allows one
// instance, so two ConnectedPipe objects cannot work at the same time.
constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\dialward-identity-test";

// A thread has a token of its own only while it impersonates; otherwise OpenThreadToken fails and
// the answer is false. The TRUE argument has access checked against the process rather than the
// impersonated client.
bool ThreadHasToken() {
  ScopedHandle token;
  HANDLE raw = nullptr;
  const bool has = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw) != FALSE;
  token.Reset(raw);
  return has;
}

// A server end with a connected client that has written one message (impersonation needs it).
class ConnectedPipe {
 public:
  ConnectedPipe() {
    // The server end must exist before CreateFileW can open the name. A client that opens it then
    // is already connected, so ConnectNamedPipe is not called.
    server_.Reset(CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 512, 512,
                                   0, nullptr));
    client_.Reset(CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD done = 0;
    char byte = 'x';
    // Both ends run on this one thread. The single byte fits the 512-byte buffer, so the write
    // returns before anything reads it, and the read then finds it waiting.
    WriteFile(client_.Get(), &byte, 1, &done, nullptr);
    ReadFile(server_.Get(), &byte, 1, &done, nullptr);
  }
  HANDLE Server() const { return server_.Get(); }
  bool Ready() const { return server_.Valid() && client_.Valid(); }

 private:
  ScopedFileHandle server_;
  ScopedFileHandle client_;
};

TEST(ClientIdentityTest, TheThreadActsAsTheClientOnlyWhileAsked) {
  ConnectedPipe pipe;
  ASSERT_TRUE(pipe.Ready());
  EXPECT_FALSE(ThreadHasToken());
  {
    // The inner block ends this object's life, so the last check sees the thread after its
    // destructor has run.
    const TClientIdentity client(pipe.Server());
    ASSERT_TRUE(client.Acting());
    EXPECT_TRUE(ThreadHasToken());
    EXPECT_TRUE(client.IsAdministrator());  // Wine runs every process as an administrator
  }
  EXPECT_FALSE(ThreadHasToken());
}

TEST(ClientIdentityTest, WithoutAPipeNothingIsGranted) {
  const TClientIdentity nobody(nullptr);
  EXPECT_FALSE(nobody.Acting());
  EXPECT_FALSE(nobody.IsAdministrator());
  EXPECT_FALSE(ThreadHasToken());
}

// CheckTokenMembership wants an impersonation token.
ScopedHandle AsImpersonation(HANDLE token) {
  HANDLE impersonation = nullptr;
  return ScopedHandle(DuplicateToken(token, SecurityImpersonation, &impersonation) ? impersonation : nullptr);
}

TEST(ClientIdentityTest, ATokenWithoutTheAdministratorsMembershipIsNoAdministrator) {
  HANDLE raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw));
  const ScopedHandle own(raw);
  const ScopedHandle asSelf = AsImpersonation(own.Get());
  ASSERT_TRUE(asSelf.Valid());
  // This holds only if the test process itself runs as an administrator.
  EXPECT_TRUE(IsAdministratorToken(asSelf.Get()));

  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(administrators);
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  SID_AND_ATTRIBUTES denyOnly{administrators, 0};
  HANDLE restricted = nullptr;
  // The group stays listed in the new token but is marked deny-only, so a check that merely looked
  // for its SID would still say yes.
  ASSERT_TRUE(CreateRestrictedToken(own.Get(), 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &restricted));
  const ScopedHandle user(restricted);
  const ScopedHandle asUser = AsImpersonation(user.Get());
  ASSERT_TRUE(asUser.Valid());
  EXPECT_FALSE(IsAdministratorToken(asUser.Get()));
}

TEST(ProductKeyWrites, RulesAndSettingsForSuiteProgramsAndAdministratorsFoldersForAdministratorsOnly) {
  const std::wstring product = dw::kDialWardProductKey;
  struct Case {
    std::wstring key;
    bool administrator;
    bool suiteProgram;
    bool allowed;
  };
  // Being a suite program is enough for Rules but not for Folders. Folders must be recognised in
  // upper case and with a trailing backslash, yet FoldersOther, which merely starts with the same
  // letters, must not be taken for it.
  const Case cases[] = {
      {product + L"\\Rules", false, true, true},
      {product + L"\\Settings", false, true, true},
      {product + L"\\Rules", false, false, false},
      {product + L"\\Folders", false, true, false},
      {L"SOFTWARE\\TESSALY SOFTWARE\\VANTREL DIALWARD\\FOLDERS\\", false, true, false},
      {product + L"\\Folders", true, false, true},
      {product + L"\\FoldersOther", false, true, true},
  };
  SetProductKey(product);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.key.begin(), c.key.end()));
    EXPECT_EQ(MayWriteProductKey(c.administrator, c.suiteProgram, c.key), c.allowed);
  }
}

}  // namespace
}  // namespace dw::service
