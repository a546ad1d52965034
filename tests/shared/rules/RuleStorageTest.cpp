// Rules and settings in the real registry of the prefix, read and written by Wine's own reg.exe too.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <filesystem>
#include <fstream>

#include "Hash.h"
#include "MachineKey.h"
#include "ProductRegistry.h"
#include "RegistryText.h"
#include "RulesHelper.h"
#include "RunProcess.h"

namespace {

using dw::TBehaviorRule;

// Checks the rule and settings code against the real registry from both sides: the code stores and
// reg.exe reads the raw bytes, or reg.exe stores masked text and the code loads it. The fixture
// points the product key at a key of the test's own, and the tests that depend on the host choose
// between client and service. Key and host are set through free functions and outlast the fixture
// object, so teardown puts both back. The tests on the machine key and on masking need no fixture,
// since they store nothing.
constexpr wchar_t kGuid[] = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// Each test gets a product key of its own, removed afterwards.
class RuleStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name(info->name(), info->name() + strlen(info->name()));
    // The process id keeps two runs of the test program at the same time from sharing, and
    // deleting, each other's key.
    productKey_ = L"\\Software\\Tessaly Software\\DialWard Tests\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    dw::SetProductKey(productKey_);
    dw::SetRulesHost(dw::RulesHost::Client);
    tempFolder_ = TempFolder();
  }
  void TearDown() override {
    // Has to come before SetProductKey below: ProductSubkey goes by the key currently set, so in
    // the other order this would delete the default product key with everything under it.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str());
    for (const auto& file : files_) DeleteFileW(file.c_str());
    dw::SetProductKey(dw::kDialWardProductKey);
    dw::SetRulesHost(dw::RulesHost::Client);
  }

  static std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    // The returned path ends in a backslash, which is why MakeFile can append the file name
    // directly. If the call fails, the zeroed buffer gives an empty string.
    GetTempPathW(MAX_PATH, buffer);
    return buffer;
  }

  // A real program file the rule can be about (never the test program itself).
  std::wstring MakeFile(const std::wstring& name, const std::string& content) {
    const std::wstring path = tempFolder_ + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a caller hashes the file. Binary mode keeps the bytes exactly as given.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }

  // "HKLM\<product key>\<subkey>" for reg.exe.
  std::wstring RegPath(const std::wstring& subkey) { return L"HKLM\\" + dw::ProductSubkey(subkey); }

  // The bytes of a binary value as reg.exe prints them, as UTF-16 code units.
  std::wstring QueryWithRegExe(const std::wstring& subkey, const std::wstring& valueName) {
    const auto result = dw::test::RunProcess(L"reg.exe query \"" + RegPath(subkey) + L"\" /v \"" + valueName + L"\"");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode) << result.output;
    // The hex digits follow the type column of the printed line, so the search starts from the
    // type name and skips its ten characters.
    const size_t type = result.output.find("REG_BINARY");
    if (type == std::string::npos) {
      ADD_FAILURE() << "no binary value in: " << result.output;
      return {};
    }
    // For a value without data the next character is a line end or there is none, so no digits are
    // collected and the result is an empty string. The settings test relies on that to see a value
    // that was rewritten empty.
    size_t pos = result.output.find_first_not_of(" \t", type + 10);
    std::string hex;
    while (pos < result.output.size() && isxdigit(static_cast<unsigned char>(result.output[pos]))) hex += result.output[pos++];
    std::wstring units;
    // Four digits make one code unit, low byte first: 41007C00 gives 0x0041 and 0x007C, the text
    // "A|". A trailing group of fewer than four digits is dropped.
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
      const unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16);
      const unsigned hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
      units.push_back(static_cast<wchar_t>(lo | (hi << 8)));
    }
    return units;
  }

  void AddWithRegExe(const std::wstring& subkey, const std::wstring& valueName, const std::wstring& units) {
    std::wstring hex;
    // Room for two hex digits and the terminator.
    wchar_t byte[3];
    for (wchar_t unit : units) {
      // Low byte first, the order QueryWithRegExe reads back: the unit 0x4E2D becomes 2D4E.
      swprintf(byte, 3, L"%02X", unit & 0xFF);
      hex += byte;
      swprintf(byte, 3, L"%02X", (unit >> 8) & 0xFF);
      hex += byte;
    }
    // The /f switch overwrites an existing value without asking. The settings test writes the same
    // value several times and nobody is there to answer a prompt.
    const auto result = dw::test::RunProcess(L"reg.exe add \"" + RegPath(subkey) + L"\" /v \"" + valueName +
                                             L"\" /t REG_BINARY /d " + hex + L" /f");
    ASSERT_EQ(0u, result.exitCode) << result.output;
  }

  std::wstring productKey_;
  std::wstring tempFolder_;
  std::vector<std::wstring> files_;
};

TEST_F(RuleStorage, SavedRuleIsStoredMaskedAndReadsBackThroughRegExe) {
  const std::wstring program = MakeFile(L"dialer", "MZ pretend dialer");
  TBehaviorRule rule(false);
  rule.LoadRule(program);
  // Loading a path that has no stored rule leaves the rule in mode none, which is the starting
  // point for a new one.
  EXPECT_EQ(dw::kRuleNone, rule.Mode);
  rule.SetGuid(kGuid);
  rule.SetMode(dw::kRulePerBehavior);
  // The stored text spells these numbers out as names: 1 in the allowed list becomes ID_DIALER,
  // and 9 in the blocked list becomes ID_STARTUP_BLOCK.
  rule.SetAllowedText(L"1");
  rule.SetBlockedText(L"9");
  rule.ChangeState = dw::kRuleInserted;
  rule.SaveRule();

  // The fields are hash, identifier, behaviours and the change marker, each followed by a bar.
  // ID_INSERT comes from the ChangeState set above.
  const std::wstring expected = dw::FileSha1Text(program) + L'|' + kGuid + L"|ID_DIALER|ID_STARTUP_BLOCK|ID_INSERT|";
  const std::wstring stored = QueryWithRegExe(L"Rules", dw::UpperPath(program));
  EXPECT_EQ(expected.size(), stored.size());  // no terminator
  EXPECT_NE(expected, stored);                // masked, not in the clear
  // Masking a second time restores the text, so one function serves for both directions.
  EXPECT_EQ(expected, dw::MaskText(stored));

  // A second object, so that the values checked below come from the registry and not from the
  // fields set above.
  TBehaviorRule loaded(false);
  loaded.LoadRule(program);
  EXPECT_EQ(dw::kRulePerBehavior, loaded.Mode);
  EXPECT_EQ(dw::kRuleInserted, loaded.ChangeState);
  EXPECT_EQ(kGuid, loaded.Guid);
  EXPECT_EQ(dw::kAnswerAllow, loaded.Decide(dw::ID_DIALER));
  EXPECT_EQ(dw::kAnswerDeny, loaded.Decide(dw::ID_STARTUP));
}

TEST_F(RuleStorage, ValueWrittenByRegExeLoadsAsTheRuleItEncodes) {
  const std::wstring path = L"C:\\PROGRAM FILES\\SOME DIALER\\DIAL.EXE";
  // The text is masked before reg.exe stores it, because loading unmasks whatever it finds.
  AddWithRegExe(L"Rules", path, dw::MaskText(std::wstring(L"ABC|") + kGuid + L"|INCLUDE|ID_PROTECT|"));

  TBehaviorRule rule(false);
  rule.LoadRule(L"c:\\Program Files\\Some Dialer\\dial.exe");  // value names are upper-cased paths
  EXPECT_EQ(path, rule.Path);
  EXPECT_EQ(dw::kRuleInclude, rule.Mode);
  // The hash is taken over as stored. The file need not exist, and loading does not compare the
  // two.
  EXPECT_EQ(L"ABC", rule.Sha1);
  EXPECT_TRUE(rule.Protect);
  EXPECT_EQ(dw::kRuleUnchanged, rule.ChangeState);
  // An INCLUDE rule names no single behaviour, yet Decide has an answer for one: terminate.
  EXPECT_EQ(dw::kAnswerTerminate, rule.Decide(dw::ID_DIALER));
}

TEST_F(RuleStorage, ChangeStateComesFromTheStoredMarkers) {
  struct Case {
    const wchar_t* rest;
    int changeState;
  };
  const Case cases[] = {
      {L"ID_DIALER|ID_INSERT|", dw::kRuleInserted},
      {L"ID_DIALER|ID_UPDATE|", dw::kRuleUpdated},
      {L"ID_DIALER|ID_UPDATE_SHA1|", dw::kRuleUpdated},  // plain substring test
      {L"ID_DIALER|", dw::kRuleUnchanged},
  };
  for (const auto& c : cases) {
    const std::wstring path = L"C:\\MARKERS\\A.EXE";
    dw::WriteRuleText(path, std::wstring(L"ABC|") + kGuid + L'|' + c.rest);
    // A new object for each case is needed because the path stays the same, and LoadRule on an
    // already loaded path would keep the markers of the case before.
    TBehaviorRule rule(false);
    rule.LoadRule(path);
    EXPECT_EQ(c.changeState, rule.ChangeState) << c.rest;
  }
}

TEST_F(RuleStorage, LoadingTheSamePathAgainKeepsTheLoadedRule) {
  const std::wstring path = L"C:\\SAME\\A.EXE";
  dw::WriteRuleText(path, std::wstring(L"ABC|") + kGuid + L"|ID_DIALER|");
  TBehaviorRule rule(false);
  rule.LoadRule(path);
  rule.SetMode(dw::kRuleInclude);  // unsaved edit
  // The path differs only in case and still counts as the one already loaded, so the edit above
  // survives.
  rule.LoadRule(L"c:\\same\\a.exe");
  EXPECT_EQ(dw::kRuleInclude, rule.Mode);
  rule.ReloadRule();  // the guard's re-read drops it
  EXPECT_EQ(dw::kRulePerBehavior, rule.Mode);
}

TEST_F(RuleStorage, MalformedGuidIsRepairedAndStoredAgain) {
  const std::wstring existing = dw::UpperPath(MakeFile(L"repair", "MZ"));
  const std::wstring missing = L"C:\\GONE\\MISSING.EXE";
  struct Case {
    dw::RulesHost host;
    std::wstring path;
    bool storedAgain;
  };
  const Case cases[] = {
      {dw::RulesHost::Client, existing, true},
      {dw::RulesHost::Client, missing, false},  // the console and guard repair only rules of real files
      {dw::RulesHost::Service, missing, true},
  };
  for (const auto& c : cases) {
    dw::SetRulesHost(c.host);
    // Only the identifier is malformed; the hash and the behaviour are well formed, so the repair
    // alone accounts for a changed text.
    const std::wstring original = L"ABC|{bad guid}|ID_DIALER|";
    dw::WriteRuleText(c.path, original);
    TBehaviorRule rule(false);
    rule.LoadRule(c.path);
    // The rule in memory is repaired and marked as inserted in all three cases. The host and the
    // existence of the file decide only whether the repaired text is written back.
    EXPECT_EQ(dw::kRuleInserted, rule.ChangeState);
    // A braced identifier has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
    EXPECT_EQ(38u, rule.Guid.size());
    const std::wstring stored = dw::ReadRuleText(c.path);
    if (c.storedAgain) {
      EXPECT_NE(std::wstring::npos, stored.find(rule.Guid)) << stored;
      EXPECT_NE(std::wstring::npos, stored.find(L"ID_INSERT|")) << stored;
    } else {
      EXPECT_EQ(original, stored);
    }
  }
}

TEST_F(RuleStorage, NoRuleIsStoredForTheRunningProgramOrForNA) {
  TBehaviorRule own(false);
  own.LoadRule(dw::OwnProgramPath());
  own.SetMode(dw::kRuleExclude);
  own.SaveRule();
  EXPECT_EQ(L"", dw::ReadRuleText(dw::OwnProgramPath()));

  // Under the service host a missing file does not stop a rule from being stored, as the repair
  // cases show, so the empty result below is due to the name N/A itself.
  dw::SetRulesHost(dw::RulesHost::Service);
  TBehaviorRule unknown(false);
  unknown.LoadRule(L"N/A");
  unknown.SetMode(dw::kRuleExclude);
  unknown.SaveRule();
  EXPECT_EQ(L"", dw::ReadRuleText(L"N/A"));
}

TEST_F(RuleStorage, RemoveRuleLeavesATombstoneUnlessTheRuleWasNew) {
  const std::wstring kept = L"C:\\OLD\\RULE.EXE";
  const std::wstring fresh = L"C:\\NEW\\RULE.EXE";
  // The two stored rules differ, apart from their paths, only in the ID_INSERT marker, which is
  // what tells RemoveRule that a rule was new.
  dw::WriteRuleText(kept, std::wstring(L"ABC|") + kGuid + L"|ID_DIALER|");
  dw::WriteRuleText(fresh, std::wstring(L"ABC|") + kGuid + L"|ID_DIALER|ID_INSERT|");

  TBehaviorRule old(false);
  old.LoadRule(kept);
  old.RemoveRule();
  EXPECT_EQ(L"", dw::ReadRuleText(kept));
  EXPECT_NE(std::wstring::npos, dw::ReadRemovedRuleText(kept).find(L"ID_DIALER|")) << dw::ReadRemovedRuleText(kept);

  TBehaviorRule neu(false);
  neu.LoadRule(fresh);
  neu.RemoveRule();
  EXPECT_EQ(L"", dw::ReadRuleText(fresh));
  // A rule still marked as inserted disappears without a trace, while the older one above moves to
  // the removed rules.
  EXPECT_EQ(L"", dw::ReadRemovedRuleText(fresh));

  TBehaviorRule tombstone(true);  // a removed rule loads from, and is deleted from, the tombstones
  tombstone.LoadRule(kept);
  EXPECT_EQ(dw::kRulePerBehavior, tombstone.Mode);
  tombstone.RemoveRule();
  EXPECT_EQ(L"", dw::ReadRemovedRuleText(kept));
}

TEST_F(RuleStorage, RuleIsValidOnlyWhileItsFileKeepsItsHash) {
  // The service host is set before the first load because the hash check and the storing below are
  // tested from the service's side.
  dw::SetRulesHost(dw::RulesHost::Service);
  const std::wstring program = MakeFile(L"valid", "version 1");
  TBehaviorRule rule(false);
  rule.LoadRule(program);
  EXPECT_TRUE(dw::IsRuleValid(rule));  // no rule, but the file exists
  rule.SetMode(dw::kRuleExclude);
  rule.SaveRule();  // stores the file's current hash
  EXPECT_TRUE(dw::IsRuleValid(rule));

  // Opening the stream truncates the file. The new content has the same length as the old, so only
  // the hash can reveal the change.
  std::ofstream(std::filesystem::path(program), std::ios::binary) << "version 2";
  // The first object still holds the old state, and loading the same path into it again would not
  // reread the registry.
  TBehaviorRule changed(false);
  changed.LoadRule(program);
  EXPECT_FALSE(dw::IsRuleValid(changed));

  changed.SetUpdateSha1(true);  // a rule that follows its file takes the new hash and is stored again
  // This check has a side effect: with the update flag set it replaces the rule's hash and saves
  // the rule, which the next line reads back.
  EXPECT_TRUE(dw::IsRuleValid(changed));
  // Position 0 means that the new hash is the first field of the stored text.
  EXPECT_EQ(0u, dw::ReadRuleText(program).find(dw::FileSha1Text(program)));

  TBehaviorRule gone(false);
  gone.LoadRule(L"C:\\NO\\SUCH\\FILE.EXE");
  EXPECT_FALSE(dw::IsRuleValid(gone));
}

TEST_F(RuleStorage, GetSha1HashesTheFileOnlyWhenNoHashIsKnown) {
  const std::wstring program = MakeFile(L"hash", "abc");
  TBehaviorRule rule(false);
  EXPECT_EQ(L"", rule.GetSha1());  // no path
  // Set directly instead of through LoadRule, so that no stored rule takes part and the hash stays
  // empty.
  rule.Path = dw::UpperPath(program);
  // The well-known SHA-1 digest of the three bytes "abc", in upper-case hex.
  EXPECT_EQ(L"A9993E364706816ABA3E25717850C26C9CD0D89D", rule.GetSha1());
  rule.Sha1 = L"KEPT";
  EXPECT_EQ(L"KEPT", rule.GetSha1());
  // Cleared first, since a known hash would be returned without a look at the path.
  rule.Sha1.clear();
  rule.Path = tempFolder_;  // a folder is not hashed
  EXPECT_EQ(L"", rule.GetSha1());
}

TEST_F(RuleStorage, SettingsAreBarDelimitedOrResetToEmpty) {
  dw::WriteSetting(L"Guard", L"|IDS|PARANOIDMODE|");
  EXPECT_EQ(L"|IDS|PARANOIDMODE|", dw::ReadSetting(L"Guard"));
  EXPECT_EQ(dw::MaskText(L"|IDS|PARANOIDMODE|"), QueryWithRegExe(L"Settings", L"Guard"));

  dw::WriteSetting(L"Empty", L"");
  EXPECT_EQ(L"", dw::ReadSetting(L"Empty"));
  EXPECT_EQ(L"", dw::ReadSetting(L"Absent"));

  for (const wchar_t* malformed : {L"IDS", L"|IDS", L"IDS|"}) {
    // Written with reg.exe to put text without its opening or closing bar into the registry. It is
    // masked, so that the missing bar is the only thing wrong with it.
    AddWithRegExe(L"Settings", L"Guard", dw::MaskText(malformed));
    EXPECT_EQ(L"", dw::ReadSetting(L"Guard")) << malformed;
    // Relies on the ReadSetting call just above: reading the malformed value is what rewrites it
    // as empty.
    EXPECT_EQ(L"", QueryWithRegExe(L"Settings", L"Guard")) << malformed;  // rewritten empty
  }
}

TEST(MachineKey, ComesFromTheProductIdOrTheFallback) {
  EXPECT_EQ(L"ABC", dw::MachineKeyFrom(L"ABC"));
  EXPECT_EQ(dw::kFallbackMachineKey, dw::MachineKeyFrom(L""));
  EXPECT_EQ(36u, std::wstring(dw::kFallbackMachineKey).size());

  HKEY raw = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                                         KEY_QUERY_VALUE, &raw));
  // The expected key is built from the same registry value, so the comparison holds on a system
  // with a product id and on one where the value is empty and the fallback applies.
  const std::wstring productId = dw::ReadStringValue(raw, L"ProductID");
  RegCloseKey(raw);
  EXPECT_EQ(dw::MachineKeyFrom(productId), dw::MachineKey());
}

TEST(MachineKey, MaskingIsItsOwnInverseAndUsesEveryKeyUnit) {
  // The last two characters lie outside ASCII, the second needing more than eight bits, so a mask
  // that cut units down to bytes would not restore the text.
  const std::wstring text = L"|IDS|ONEXECUTESCAN|\u00e9\u4e2d";
  for (const wchar_t* key : {L"55274-OEM-0011903-00102", L"AB", L"A"}) {
    const std::wstring masked = dw::MaskText(text, key);
    EXPECT_EQ(text.size(), masked.size());
    EXPECT_EQ(text, dw::MaskText(masked, key));
  }
  // Units cancel in pairs: "AA" masks nothing, "AB" masks with 'A' ^ 'B'.
  EXPECT_EQ(text, dw::MaskText(text, L"AA"));
  // The key acts as the XOR of all its units: 0x41 ^ 0x42 is 0x03, and 'x' (0x78) becomes 0x7B,
  // which is '{'.
  EXPECT_EQ(std::wstring(1, static_cast<wchar_t>(L'x' ^ L'A' ^ L'B')), dw::MaskText(L"x", L"AB"));
}

}  // namespace
