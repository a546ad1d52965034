// vtframe.dll without a service: the pipe is not ready, and the registry exports reach the
// registry themselves, storing masked values that Wine's reg.exe reads back as masked bytes.
#include <gtest/gtest.h>

#include "FrameworkLibrary.h"

namespace dwtest {
namespace {

// No service is started here, and the tests rely on none serving the pipe, since they check what
// the library does alone.
class RegistryDirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
  }
  std::wstring Take(wchar_t* text) { return dwtest::Take(text, api_.FreeMemPWideChar); }

  // The library is declared before the API object bound to it, because members are built in this
  // order.
  OutsideLibrary dll_{L"vtframe.dll"};
  FrameworkApi api_{dll_};
  TestProductKey key_;
};

TEST_F(RegistryDirectTest, NoServiceMeansThePipeIsNotReadyAndEngineCallsFail) {
  EXPECT_FALSE(api_.IsPipeReady());
  EXPECT_FALSE(api_.InitializeClientPipe(0, 0));
  EXPECT_FALSE(api_.LoadEngineLibrary());
  // A failed scan gives -1, which keeps it apart from a scan that finds nothing, while the
  // signature count falls back to 0.
  EXPECT_EQ(api_.ScanDirectory(L"|C:\\|"), -1);
  EXPECT_EQ(api_.GetSignatureCount(), 0u);
}

TEST_F(RegistryDirectTest, MaskedValuesRoundTripAndRegExeSeesTheMaskedUnits) {
  const std::wstring settings = key_.Key(L"Settings");
  const std::wstring texts[] = {L"|IDS|PARANOIDMODE|", L"", L"|\x00E4\x4E2D|"};
  for (const std::wstring& text : texts) {
    ASSERT_TRUE(api_.WriteBinaryKey(settings.c_str(), L"Guard", text.c_str()));
    EXPECT_EQ(Take(api_.ReadBinaryKey(settings.c_str(), L"Guard")), text);
    EXPECT_EQ(Hex(RegBinary(key_.RegPath(L"Settings"), L"Guard")), Hex(UnitBytes(dw::MaskText(text))));
  }
  // A missing value and a missing key both read as an empty text, just like a stored empty text,
  // so a caller cannot tell the three apart. The helper would return "<null>" for a null pointer.
  EXPECT_EQ(Take(api_.ReadBinaryKey(settings.c_str(), L"Missing")), L"");
  EXPECT_EQ(Take(api_.ReadBinaryKey(key_.Key(L"NoSuchKey").c_str(), L"Guard")), L"");
}

TEST_F(RegistryDirectTest, AValueRegExeWritesMaskedReadsBackPlain) {
  const std::wstring plain = L"|ID_IDSMALWARE_LOG|";
  // The data is built without the library's own write path, so reading is tested separately. Units
  // are stored low byte first: an unmasked "|" would be 7C00.
  const std::string hex = Hex(UnitBytes(dw::MaskText(plain)));
  // Widening the digits one by one works because they are plain ASCII. The /f switch keeps reg.exe
  // from asking before it overwrites a value.
  const auto added = dw::test::RunProcess(L"reg.exe add \"" + key_.RegPath(L"Settings") +
                                          L"\" /v Logs /t REG_BINARY /d " + std::wstring(hex.begin(), hex.end()) +
                                          L" /f");
  ASSERT_EQ(added.exitCode, 0u) << added.output;
  EXPECT_EQ(Take(api_.ReadBinaryKey(key_.Key(L"Settings").c_str(), L"Logs")), plain);
}

TEST_F(RegistryDirectTest, StringValuesListingAndDeletionUnderEitherRoot) {
  constexpr uint32_t kLocalMachine = 0x80000002u;
  constexpr uint32_t kCurrentUser = 0x80000001u;
  for (const uint32_t root : {kLocalMachine, kCurrentUser}) {
    const HKEY rootKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(root));
    const std::wstring key = key_.Key(L"Strings");
    // The key does not exist yet under this root, and listing it gives an empty text rather than a
    // null pointer.
    EXPECT_EQ(Take(api_.ListRegistryKeys(root, key.c_str())), L"");
    ASSERT_TRUE(api_.WriteStringKey(root, key.c_str(), L"A", L"RUNASADMIN"));
    ASSERT_TRUE(api_.WriteStringKey(root, key.c_str(), L"B", L""));
    EXPECT_EQ(Take(api_.ReadStringKey(root, key.c_str(), L"A")), L"RUNASADMIN");
    // B holds an empty string and is still listed, so the list reflects which values exist, not
    // what they contain.
    EXPECT_EQ(Take(api_.ListRegistryKeys(root, key.c_str())), L"|A|B|");
    const std::wstring regRoot = root == kLocalMachine ? L"HKLM" : L"HKCU";
    // The key text begins with a backslash, so it can follow the root name directly.
    const auto query =
        dw::test::RunProcess(L"reg.exe query \"" + regRoot + key + L"\" /v A");
    EXPECT_NE(query.output.find("RUNASADMIN"), std::string::npos) << query.output;
    EXPECT_TRUE(api_.DeleteRegistryKey(root, key.c_str(), L"A"));
    EXPECT_TRUE(api_.DeleteRegistryKey(root, key.c_str(), L"A"));  // already gone is still gone
    EXPECT_EQ(Take(api_.ReadStringKey(root, key.c_str(), L"A")), L"");
    EXPECT_EQ(Take(api_.ListRegistryKeys(root, key.c_str())), L"|B|");
    // The key_ member cleans up under HKEY_LOCAL_MACHINE only, so the current user's copy is
    // deleted here. RegDeleteTreeW takes a path relative to the root, hence the dropped first
    // backslash.
    if (root == kCurrentUser) RegDeleteTreeW(rootKey, key.substr(1).c_str());
  }
}

TEST_F(RegistryDirectTest, ARootThatIsNoPredefinedKeyIsRefused) {
  const std::wstring key = key_.Key(L"Strings");
  // The refused roots include 0x80000010, which has the high bit of the predefined keys without
  // being one. Writing reports failure, while reading and listing give empty texts.
  EXPECT_FALSE(api_.WriteStringKey(0x12345678u, key.c_str(), L"A", L"x"));
  EXPECT_EQ(Take(api_.ReadStringKey(0x80000010u, key.c_str(), L"A")), L"");
  EXPECT_EQ(Take(api_.ListRegistryKeys(0u, key.c_str())), L"");
}

TEST_F(RegistryDirectTest, TheProcessFileNameIsFoundWithoutAService) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring found = dwtest::Take(api_.GetProcessFilenameFromService(GetCurrentProcessId()), api_.FreeLocalString);
  // Paths are compared without regard to case, since the two sources may spell the same file
  // differently. The narrowed text serves the failure message only.
  EXPECT_EQ(CompareStringOrdinal(found.c_str(), -1, own, -1, TRUE), CSTR_EQUAL) << std::string(found.begin(), found.end());
}

}  // namespace
}  // namespace dwtest
