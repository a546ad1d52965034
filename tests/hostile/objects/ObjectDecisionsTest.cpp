// The decisions behind the suite's named objects and folders, on their own: which owners of a name
// that was there first are trusted (Wine runs every program as one administrator, so a foreign
// owner cannot be made here: the decision is given the owner's and the caller's SIDs), how the
// service takes its mutex when someone else made or holds it, the watcher's private event, and the
// folder access list with the folders it refuses to touch.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "AccessList.h"
#include "Handle.h"
#include "ObjectOwner.h"
#include "PrivateEvent.h"
#include "ScratchFolder.h"
#include "TokenUser.h"
#include "mutex_global.h"
#include "host/FolderProtection.h"
#include "host/ServiceMutex.h"

namespace {

using namespace objectstest;
using dw::ScopedHandle;

constexpr wchar_t kStandardUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(ObjectOwnerDecision, OnlySystemAdministratorsAndTheCallerAreTrusted) {
  const std::wstring caller = L"S-1-5-21-1004336348-1177238915-682003330-1005";
  struct Case {
    std::wstring owner;
    std::wstring caller;
    bool trusted;
  };
  const Case cases[] = {
      {kSystem, caller, true},
      {kAdministrators, caller, true},
      {caller, caller, true},
      {L"s-1-5-18", L"", true},                 // letter case does not matter
      {kStandardUser, caller, false},           // another user of the machine
      {kUsers, caller, false},                  // a group every user is in
      {kEveryone, caller, false},
      {L"S-1-5-32-547", caller, false},         // Power Users
      {L"", caller, false},                     // an owner that could not be read
      {kStandardUser, L"", false},              // caller unknown: only SYSTEM and Administrators
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dw::IsTrustedOwner(c.owner, c.caller), c.trusted)
        << std::string(c.owner.begin(), c.owner.end()) << " for " << std::string(c.caller.begin(), c.caller.end());
  }
}

TEST(ObjectOwnerDecision, AServiceMutexAnotherAccountMadeIsNotWaitedForAndTheEventsMustBeManualReset) {
  const std::wstring service = kSystem;
  EXPECT_EQ(dw::service::ExistingMutexWaitMs(kStandardUser, service), 0u);
  EXPECT_EQ(dw::service::ExistingMutexWaitMs(kUsers, service), 0u);
  EXPECT_EQ(dw::service::ExistingMutexWaitMs(L"", service), 0u);
  EXPECT_EQ(dw::service::ExistingMutexWaitMs(kAdministrators, service), dw::service::kTrustedMutexWaitMs);
  EXPECT_EQ(dw::service::ExistingMutexWaitMs(kSystem, service), dw::service::kTrustedMutexWaitMs);
  EXPECT_LE(dw::service::kTrustedMutexWaitMs, 10000u) << "the start must stay well within the manager's patience";

  EXPECT_TRUE(dw::TrustExistingEvent(kSystem, kStandardUser, true));
  EXPECT_TRUE(dw::TrustExistingEvent(kStandardUser, kStandardUser, true));  // the guard's own account
  EXPECT_FALSE(dw::TrustExistingEvent(kSystem, kStandardUser, false));      // auto reset: a waiter eats it
  EXPECT_FALSE(dw::TrustExistingEvent(kStandardUser, kSystem, true));       // a user's, seen by the service
  EXPECT_FALSE(dw::TrustExistingEvent(L"", kSystem, true));
}

// Objects the suite makes carry its own access list and so an owner (Wine gives objects made
// with the default security none at all, which the decision then does not trust).
TEST(ObjectOwnerDecision, TheOwnerOfAnObjectTheSuiteMadeIsReadAndTrusted) {
  dw::SecurityAttributes security;
  ASSERT_TRUE(dw::OpenPrivateSecurityAttributes(security));
  const ScopedHandle event(CreateEventW(security.Attributes(), TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const std::wstring owner = dw::KernelObjectOwnerSid(event.Get());
  ASSERT_FALSE(owner.empty());
  EXPECT_TRUE(dw::OwnedByTrustedAccount(event.Get())) << std::string(owner.begin(), owner.end());
  EXPECT_TRUE(dw::IsManualResetEvent(event.Get()));
  const ScopedHandle autoReset(CreateEventW(security.Attributes(), FALSE, FALSE, nullptr));
  EXPECT_FALSE(dw::IsManualResetEvent(autoReset.Get()));
}

// The service takes its mutex at once when the name is free; one another process holds it does not
// keep the start waiting longer than the bound; one that was left free is taken.
TEST(ServiceMutex, AHeldNameDelaysTheStartOnlyWithinTheBound) {
  const std::wstring name = dwtest::UniqueName(L"dwobjects_service");
  dw::service::TServiceMutex fresh;
  EXPECT_TRUE(fresh.Acquire(name));
  fresh.Release();

  // A squatter (here another thread, which owns it as another process would) holds the name.
  const std::wstring held = dwtest::UniqueName(L"dwobjects_held");
  ScopedHandle holderReady(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle holderDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    const ScopedHandle mutex(CreateMutexW(nullptr, TRUE, (L"Global\\" + held).c_str()));
    SetEvent(holderReady.Get());
    WaitForSingleObject(holderDone.Get(), 60000);
    ReleaseMutex(mutex.Get());
  });
  ASSERT_EQ(WaitForSingleObject(holderReady.Get(), 10000), WAIT_OBJECT_0);
  dw::service::TServiceMutex squatted;
  const ULONGLONG before = GetTickCount64();
  EXPECT_FALSE(squatted.Acquire(held));
  const ULONGLONG took = GetTickCount64() - before;
  EXPECT_LT(took, dw::service::kTrustedMutexWaitMs + 2000ull);
  EXPECT_FALSE(squatted.Owned());
  SetEvent(holderDone.Get());
  holder.join();

  // A name that exists but is free (an ending instance of the service let go of it) is taken.
  const ScopedHandle lingering = dw::CreateGlobalMutex(name);
  ASSERT_TRUE(lingering);
  dw::service::TServiceMutex again;
  EXPECT_TRUE(again.Acquire(name));
  again.Release();
}

TEST(PrivateEvent, AFreshEventIsManualResetAndOpenOnlyToTheSuitesAccounts) {
  const std::wstring name = L"Global\\" + dwtest::UniqueName(L"dwobjects_event");
  const wchar_t* names[] = {name.c_str()};
  dw::PrivateEvent event = dw::CreatePrivateEvent(names, 1);
  ASSERT_TRUE(event.Handle);
  EXPECT_TRUE(event.Trusted);
  EXPECT_FALSE(event.Existed);
  EXPECT_TRUE(dw::IsManualResetEvent(event.Handle.Get()));
  const AccessList list = ReadAccessList(event.Handle.Get());
  ASSERT_TRUE(list.Read);
  ASSERT_TRUE(list.Present);
  EXPECT_TRUE(list.Protected);
  const std::wstring self = dw::OwnUserSidText();
  for (const Entry& entry : list.Entries) {
    EXPECT_EQ(entry.Type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(entry.Sid == kSystem || entry.Sid == kAdministrators || entry.Sid == self)
        << "an entry for " << std::string(entry.Sid.begin(), entry.Sid.end());
  }
  EXPECT_NE(list.For(kSystem), nullptr);
  EXPECT_NE(list.For(kAdministrators), nullptr);
  EXPECT_EQ(list.For(kEveryone), nullptr);
  EXPECT_EQ(list.For(kUsers), nullptr);

  // A wait does not use the signal up: the next waiter sees it too.
  ASSERT_TRUE(SetEvent(event.Handle.Get()));
  const ScopedHandle waiter(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  ASSERT_TRUE(waiter);
  EXPECT_EQ(WaitForSingleObject(waiter.Get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.Handle.Get(), 0), WAIT_OBJECT_0);
}

TEST(PrivateEvent, ANameSomebodyElseMadeFirstIsNotReliedOn) {
  // Auto reset, open to everybody: a squatter that waits on it would eat every signal.
  const std::wstring autoName = L"Global\\" + dwtest::UniqueName(L"dwobjects_auto");
  const ScopedHandle squatted(CreateEventW(nullptr, FALSE, FALSE, autoName.c_str()));
  ASSERT_TRUE(squatted);
  const wchar_t* autoNames[] = {autoName.c_str()};
  const dw::PrivateEvent onAuto = dw::CreatePrivateEvent(autoNames, 1);
  EXPECT_TRUE(onAuto.Existed);
  EXPECT_FALSE(onAuto.Trusted);

  // An access list that shuts everybody out: the handle cannot be had, and no other name is tried.
  const std::wstring closedName = L"Global\\" + dwtest::UniqueName(L"dwobjects_closed");
  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &raw, nullptr));
  const dw::ScopedLocalMemory descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
  const ScopedHandle closed(CreateEventW(&attributes, TRUE, FALSE, closedName.c_str()));
  ASSERT_TRUE(closed);
  const std::wstring fallback = dwtest::UniqueName(L"dwobjects_fallback");
  const wchar_t* closedNames[] = {closedName.c_str(), fallback.c_str()};
  const dw::PrivateEvent onClosed = dw::CreatePrivateEvent(closedNames, 2);
  EXPECT_FALSE(onClosed.Trusted);
  EXPECT_FALSE(ScopedHandle(OpenEventW(SYNCHRONIZE, FALSE, fallback.c_str())).Valid()) << "fell back to another name";

  // A manual-reset one the suite's own account left (an earlier host) is used again.
  const std::wstring leftName = L"Global\\" + dwtest::UniqueName(L"dwobjects_left");
  const wchar_t* leftNames[] = {leftName.c_str()};
  const dw::PrivateEvent left = dw::CreatePrivateEvent(leftNames, 1);
  ASSERT_TRUE(left.Handle);
  const dw::PrivateEvent onLeft = dw::CreatePrivateEvent(leftNames, 1);
  EXPECT_TRUE(onLeft.Existed);
  EXPECT_TRUE(onLeft.Trusted);
}

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring TemporaryRoot() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring root = std::wstring(temp) + dwtest::UniqueName(L"dwobjects_folders");
  CreateDirectoryW(root.c_str(), nullptr);
  return root;
}

// The list the suite's folders get, as the security calls are given it.
TEST(FolderProtection, TheListIsProtectedWithFullAccessForSystemAndAdministratorsAndReadForUsers) {
  const AccessList list = DescribeText(dw::service::FolderSecurityText());
  EXPECT_EQ(FolderListProblems(list), "");
  EXPECT_EQ(list.Owner, kAdministrators) << "a user owning the folder could change its list again";
}

// Set on a real folder. Where the file system keeps access lists, the list is read back and a new
// subfolder inherits it; Wine 8 keeps none (AccessList.h), so there only the call is shown to
// succeed on the folder itself, and the list above is what it was given.
TEST(FolderProtection, ARealFolderGetsTheList) {
  const std::wstring root = TemporaryRoot();
  const std::wstring data = root + L"\\Data";
  ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
  ASSERT_TRUE(dw::service::ProtectFolder(data, root));
  ASSERT_TRUE(dw::service::ProtectFolder(root, root)) << "a root is protected like the folders below it";
  if (!FileSystemKeepsAccessLists(root)) {
    GTEST_LOG_(INFO) << "this file system keeps no access lists: the list read back is made up";
    return;
  }
  const AccessList list = ReadAccessList(data);
  EXPECT_EQ(FolderListProblems(list), "");
  EXPECT_EQ(list.Owner, kAdministrators);
  const std::wstring below = data + L"\\Below";
  ASSERT_TRUE(CreateDirectoryW(below.c_str(), nullptr));
  const AccessList inherited = ReadAccessList(below);
  const Entry* users = inherited.For(kUsers);
  ASSERT_NE(users, nullptr) << "the subfolder did not inherit the Users entry";
  EXPECT_EQ(users->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER), 0u);
}

TEST(FolderProtection, LinksFoldersOutsideTheirRootAndSystemFoldersAreRefused) {
  const std::wstring root = TemporaryRoot();
  const std::wstring target = root + L"\\Target";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  const AccessList targetBefore = ReadAccessList(target);

  // A link where a data folder should be (a junction on Windows; a symbolic link stands in here).
  const std::wstring link = root + L"\\Logs";
  ASSERT_TRUE(CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) << GetLastError();
  EXPECT_FALSE(dw::service::ProtectFolder(link, root));
  // A folder below the link: the way there leads elsewhere.
  ASSERT_TRUE(CreateDirectoryW((target + L"\\Deeper").c_str(), nullptr));
  EXPECT_FALSE(dw::service::ProtectFolder(link + L"\\Deeper", root));
  EXPECT_EQ(ReadAccessList(target).Entries.size(), targetBefore.Entries.size()) << "the link's target was changed";
  EXPECT_FALSE(ReadAccessList(target).Protected);

  // Outside its root, a file, a drive's root, the system's folders.
  EXPECT_FALSE(dw::service::ProtectFolder(target, root + L"\\Other"));
  const std::wstring file = root + L"\\file.txt";
  ASSERT_TRUE(dwtest::WriteBytes(file, "x"));
  EXPECT_FALSE(dw::service::ProtectFolder(file, root));
  EXPECT_FALSE(dw::service::ProtectFolder(L"C:\\", L"C:\\"));
  for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_PROFILE}) {
    const std::wstring folder = KnownFolder(csidl);
    ASSERT_FALSE(folder.empty());
    const AccessList before = ReadAccessList(folder);
    EXPECT_FALSE(dw::service::ProtectFolder(folder, folder)) << std::string(folder.begin(), folder.end());
    EXPECT_EQ(ReadAccessList(folder).Protected, before.Protected);
  }
}

}  // namespace
