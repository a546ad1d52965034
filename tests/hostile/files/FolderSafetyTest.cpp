// The file-system units the service relies on, against planted links: the recursive delete never
// reaches through a link (at the top or below), an owned folder is never made on or through a
// link, and the IDS log's access decisions.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "FileSystem.h"
#include "Links.h"
#include "OwnedFolder.h"
#include "ScratchFolder.h"
#include "logs/IdsLogAccess.h"

namespace dwtest {
namespace {

class FolderSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = L"C:\\" + UniqueName(L"dwfiles");
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    victim_ = root_ + L"\\victim";
    ASSERT_TRUE(FillVictim(victim_));
  }
  void TearDown() override {
    for (const auto& link : links_) RemoveLink(link);
    dw::RemoveFolderTree(root_);
  }
  void Link(const std::wstring& link, const std::wstring& target) {
    ASSERT_TRUE(MakeFolderLink(link, target)) << "no link could be made at " << std::string(link.begin(), link.end());
    links_.push_back(link);
  }
  std::wstring root_;
  std::wstring victim_;
  std::vector<std::wstring> links_;
};

TEST_F(FolderSafetyTest, DeletingALinkedTopFolderLeavesItsTargetWhole) {
  const std::wstring link = root_ + L"\\vttemp";
  Link(link, victim_);
  dw::RemoveFolderTree(link);
  EXPECT_TRUE(AllVictimFilesThere(victim_));
  // Where the system let it go, it went as a link; otherwise it is still the same link.
  EXPECT_TRUE(GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES || IsLinkEntry(link));
}

TEST_F(FolderSafetyTest, DeletingATreeRemovesItsFilesButNotWhatADeeperLinkPointsAt) {
  const std::wstring tree = root_ + L"\\vttemp";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((tree + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(tree + L"\\stale.bin", "old"));
  ASSERT_TRUE(WriteBytes(tree + L"\\sub\\stale2.bin", "old"));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\sub\\stale2.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  Link(tree + L"\\sub\\deeper", victim_);
  dw::RemoveFolderTree(tree);
  EXPECT_TRUE(AllVictimFilesThere(victim_));
  EXPECT_EQ(GetFileAttributesW((tree + L"\\stale.bin").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((tree + L"\\sub\\stale2.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderSafetyTest, APlainTreeGoesCompletely) {
  const std::wstring tree = root_ + L"\\plain";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((tree + L"\\a").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(tree + L"\\a\\file.txt", "x"));
  EXPECT_TRUE(dw::RemoveFolderTree(tree + L"\\"));
  EXPECT_EQ(GetFileAttributesW(tree.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderSafetyTest, AnOwnedFolderIsMadeWithItsMissingParents) {
  const std::wstring folder = root_ + L"\\data\\Logs";
  EXPECT_EQ(dw::EnsureOwnedFolder(folder), folder + L"\\");
  EXPECT_TRUE(dw::IsExistingFolder(folder));
  // Asked again, the same folder serves.
  ASSERT_TRUE(WriteBytes(folder + L"\\kept.txt", "x"));
  EXPECT_EQ(dw::EnsureOwnedFolder(folder + L"\\"), folder + L"\\");
  EXPECT_TRUE(dw::IsExistingFile(folder + L"\\kept.txt"));
}

TEST_F(FolderSafetyTest, AnOwnedFolderIsNeverALinkNorReachedThroughOne) {
  // The place itself is a link: it is removed as a link and a fresh folder made, or refused.
  const std::wstring atPlace = root_ + L"\\Logs";
  Link(atPlace, victim_);
  const std::wstring made = dw::EnsureOwnedFolder(atPlace);
  EXPECT_TRUE(made.empty() || (!IsLinkEntry(atPlace) && dw::IsExistingFolder(atPlace)));
  EXPECT_TRUE(AllVictimFilesThere(victim_));
  // A level above is a link: refused, and nothing is made in the target.
  const std::wstring above = root_ + L"\\data";
  Link(above, victim_);
  EXPECT_EQ(dw::EnsureOwnedFolder(above + L"\\Logs"), L"");
  EXPECT_FALSE(dw::IsExistingFolder(victim_ + L"\\Logs"));
  EXPECT_FALSE(dw::HasNoLinkOnPath(above + L"\\Logs\\IDSLogs.db3"));
  EXPECT_TRUE(dw::HasNoLinkOnPath(victim_ + L"\\one.txt"));
  // Paths that are not full drive or share paths are refused.
  for (const wchar_t* path : {L"", L"relative\\Logs", L"\\\\?\\C:\\Logs", L"\\\\.\\C:\\Logs", L"C:", L"C:\\", L"C:\\a*"}) {
    EXPECT_EQ(dw::EnsureOwnedFolder(path), L"") << std::string(path, path + wcslen(path));
  }
}

TEST(OwnerTrustTest, OnlySystemAdministratorsTheInstallerAndTheOwnAccountAreTrusted) {
  struct Case {
    WELL_KNOWN_SID_TYPE Type;
    bool Trusted;
  };
  for (const Case& c : {Case{WinLocalSystemSid, true}, Case{WinBuiltinAdministratorsSid, true},
                        Case{WinBuiltinUsersSid, false}, Case{WinWorldSid, false}, Case{WinAuthenticatedUserSid, false},
                        Case{WinLocalServiceSid, false}, Case{WinBuiltinGuestsSid, false}}) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    ASSERT_TRUE(CreateWellKnownSid(c.Type, nullptr, sid, &size));
    EXPECT_EQ(dw::IsTrustedOwner(sid), c.Trusted) << "well-known SID " << c.Type;
  }
  // Some other account (a user who made the folder beforehand).
  PSID other = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1111111111-2222222222-3333333333-1234", &other));
  EXPECT_FALSE(dw::IsTrustedOwner(other));
  LocalFree(other);
  EXPECT_FALSE(dw::IsTrustedOwner(nullptr));
}

// Wine makes every client an administrator, so a caller that is not one cannot connect there: the
// decisions are tested here on the caller as the service sees it.
TEST(IdsLogAccessTest, AddingIsForMonitorsAndDeletingForAdministratorsThatAreMonitors) {
  using dw::service::IdsLogAllows;
  using dw::service::TIdsLogCaller;
  const TIdsLogCaller nobody{false, false}, monitor{true, false}, administrator{false, true}, adminMonitor{true, true};
  struct Case {
    uint8_t Code;
    bool Nobody, Monitor, Administrator, AdminMonitor;
  };
  for (const Case& c : {Case{131, false, true, true, true}, Case{133, false, true, true, true},
                        Case{134, false, true, true, true}, Case{135, false, true, true, true},
                        Case{136, false, true, true, true}, Case{137, false, true, true, true},
                        Case{138, false, true, true, true}, Case{139, false, true, false, true},
                        Case{140, false, false, false, true}, Case{141, false, false, false, true},
                        Case{142, false, false, false, true}, Case{132, false, false, false, false},
                        Case{143, false, false, false, false}}) {
    EXPECT_EQ(IdsLogAllows(c.Code, nobody), c.Nobody) << int(c.Code);
    EXPECT_EQ(IdsLogAllows(c.Code, monitor), c.Monitor) << int(c.Code);
    EXPECT_EQ(IdsLogAllows(c.Code, administrator), c.Administrator) << int(c.Code);
    EXPECT_EQ(IdsLogAllows(c.Code, adminMonitor), c.AdminMonitor) << int(c.Code);
  }
}

}  // namespace
}  // namespace dwtest
