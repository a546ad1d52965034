// Registry requests that name roots the service does not serve, paths spelled to slip past the
// product key's checks, and keys with very many values: each is answered within a bound, and the
// handler is free for the next request at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundsSuite.h"
#include "ConsoleService.h"
#include "Handle.h"
#include "PipeClient.h"
#include "ProductRegistry.h"
#include "commands/RegistryBounds.h"
#include "commands/RegistryCommands.h"

namespace dwtest {
namespace {

constexpr DWORD kAnswerMs = 10000;
constexpr wchar_t kTestKey[] = L"Software\\DialWard Bounds Test";
// More values than a listing looks at, with names long enough to pass the reply's size.
constexpr int kManyValues = 6000;

std::wstring ManyValuesName(int i) {
  wchar_t name[32];
  swprintf(name, 32, L"value%05d_padding", i);
  return name;
}

// A key of the test's own under `root` with kManyValues values.
class ManyValuesKey {
 public:
  explicit ManyValuesKey(HKEY root) : root_(root) {
    RegDeleteTreeW(root_, kTestKey);
    dw::ScopedKey key;
    created_ = RegCreateKeyExW(root_, kTestKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(), nullptr) ==
               ERROR_SUCCESS;
    for (int i = 0; created_ && i < kManyValues; ++i) {
      const DWORD data = static_cast<DWORD>(i);
      created_ = RegSetValueExW(key.Get(), ManyValuesName(i).c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
    }
  }
  ~ManyValuesKey() { RegDeleteTreeW(root_, kTestKey); }
  bool Created() const { return created_; }

 private:
  HKEY root_;
  bool created_ = false;
};

class RegistryBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Ready());
    ASSERT_TRUE(client_.Connect(L"REGBOUNDS@u@x"));
  }
  // The handler is not held: a plain request right after is answered at once.
  void ExpectServedNext() {
    const auto count = client_.Request(70, {}, 5000);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, L"1");
  }
  ConsoleService service_{SuiteFolder()};
  PipeClient client_;
};

TEST_F(RegistryBoundsTest, RootsOutsideTheFourHivesAreRefusedAndTheHandlerStaysFree) {
  struct Case {
    const wchar_t* root;
    const wchar_t* why;
  };
  const Case refused[] = {
      {L"$80000004", L"performance data"},
      {L"2147483652", L"performance data, decimal"},
      {L"$80000005", L"current configuration"},
      {L"$80000006", L"dynamic data"},
      {L"$80000050", L"performance text"},
      {L"$1234567880000002", L"local machine's value under other high bits"},
      {L"0", L"zero"},
      {L"12345", L"no predefined key"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(client_.Request(6, {c.root, L""}, kAnswerMs), L"");
    EXPECT_EQ(client_.Request(6, {c.root, L"Global"}, kAnswerMs), L"");
    EXPECT_EQ(client_.Request(3, {c.root, L"Global", L"Counter"}, kAnswerMs), L"");
    EXPECT_EQ(client_.Request(4, {c.root, kTestKey, L"A", L"x"}, kAnswerMs), L"");
    ExpectServedNext();
  }
}

TEST_F(RegistryBoundsTest, TheUsersHiveIsServedAsTheClientsOwn) {
  const std::wstring key = std::wstring(L".DEFAULT\\") + kTestKey;
  RegDeleteTreeW(HKEY_USERS, key.c_str());
  // HKEY_USERS, sign-extended as a 64-bit handle value, and plain.
  EXPECT_EQ(client_.Request(4, {L"-2147483645", key, L"A", L"users"}, kAnswerMs), L"");
  EXPECT_EQ(client_.Request(3, {L"$80000003", key, L"A"}, kAnswerMs), L"users");
  EXPECT_EQ(client_.Request(6, {L"$80000003", L"\\\\" + key + L"\\\\"}, kAnswerMs), L"|A|");
  ExpectServedNext();
  RegDeleteTreeW(HKEY_USERS, key.c_str());
}

TEST_F(RegistryBoundsTest, AKeyWithVeryManyValuesIsListedWithinOneReply) {
  const ManyValuesKey many(HKEY_CURRENT_USER);
  ASSERT_TRUE(many.Created());
  const auto list = client_.Request(6, {L"$80000001", kTestKey}, kAnswerMs);
  ASSERT_TRUE(list.has_value());
  EXPECT_LE(list->size(), dw::service::kMaxReplyUnits);
  ASSERT_GE(list->size(), 2u);
  EXPECT_EQ(list->front(), L'|');
  EXPECT_EQ(list->back(), L'|');
  // Whole names from the first on, none cut.
  EXPECT_EQ(list->substr(0, ManyValuesName(0).size() + 2), L"|" + ManyValuesName(0) + L"|");
  const size_t lastBar = list->find_last_of(L'|', list->size() - 2);
  EXPECT_EQ(list->substr(lastBar + 1, list->size() - lastBar - 2).size(), ManyValuesName(0).size());
  ExpectServedNext();
}

TEST_F(RegistryBoundsTest, TheChangedFilesCheckOverAKeyWithVeryManyValuesEnds) {
  const ManyValuesKey many(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(many.Created());
  // None of the names is a file of the suite: nothing differs.
  EXPECT_EQ(client_.Request(96, {kTestKey}, kAnswerMs), L"0");
  EXPECT_EQ(client_.Request(96, {std::wstring(L"\\\\") + kTestKey + L"\\\\"}, kAnswerMs), L"0");
  ExpectServedNext();
}

// Wine makes every client an administrator, who may write the folders; whether a client that is
// none may is decided by MayWriteProductKey, tested here on the path spellings a client can send.
TEST(RegistryPathDecisionTest, EverySpellingOfTheFoldersKeyIsTheFoldersKey) {
  dw::SetProductKey(dw::kDialWardProductKey);
  const std::wstring product = dw::kDialWardProductKey;  // "\Software\Tessaly Software\Vantrel DialWard"
  const std::wstring folders = L"Software\\Tessaly Software\\Vantrel DialWard\\Folders";
  const std::vector<std::wstring> spellings = {
      product + L"\\Folders",
      L"Software\\Tessaly Software\\Vantrel DialWard\\\\Folders",
      L"\\\\\\Software\\\\Tessaly Software\\\\\\Vantrel DialWard\\\\Folders\\\\",
      L"software\\tessaly software\\vantrel dialward\\FOLDERS",
      product + L"\\Folders\\Sub",
      product + L"\\\\Folders\\\\\\Sub\\",
      product + L"\\Folders" + std::wstring(1, L'\0') + L"\\Elsewhere",
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(testing::PrintToString(std::string(spelling.begin(), spelling.end())));
    // Not an administrator, even though one of the suite's programs: refused.
    EXPECT_FALSE(dw::service::MayWriteProductKey(false, true, spelling));
    EXPECT_FALSE(dw::service::MayWriteProductKey(false, false, spelling));
    EXPECT_TRUE(dw::service::MayWriteProductKey(true, false, spelling));
    // The path decided on is the one the registry opens.
    const std::wstring canonical = dw::service::CanonicalKeyPath(spelling);
    EXPECT_EQ(_wcsnicmp(canonical.c_str(), folders.c_str(), folders.size()), 0);
    EXPECT_TRUE(canonical.size() == folders.size() || canonical[folders.size()] == L'\\');
    EXPECT_EQ(canonical.find(L"\\\\"), std::wstring::npos);
  }
  // The settings stay writable for the suite's programs, however they are spelled.
  EXPECT_TRUE(dw::service::MayWriteProductKey(false, true, L"Software\\\\Tessaly Software\\Vantrel DialWard\\Settings\\"));
  // A key that only begins like the folders key is another key.
  EXPECT_TRUE(dw::service::MayWriteProductKey(false, true, product + L"\\FoldersOld"));
}

}  // namespace
}  // namespace dwtest
