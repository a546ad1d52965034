// The Configuration page end to end: the proxy dialog against the stored "Connection" value, and
// the "Allowed dialers" tab against the rules the rule model stores (listing, editing onto another
// rule's path, removing with tombstones, per-behaviour rules, adding), and the captions a language
// file gives the tabs and the dialogs.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ConfigurationDriver.h"
#include "ConnectionValue.h"
#include "ScratchFolder.h"

namespace {

using namespace consoletest;

// The compiler joins the two literals into one string, so the space that ends the first piece is
// part of the text searched for in the message box.
constexpr wchar_t kMissingEntries[] =
    L"Please enter the proxy server and its port and, when authentication is required, the user name and the "
    L"password.";

// Works on its own by-value copy, so the caller's string stays as it was. CharUpperBuffW takes a
// character count and changes the buffer in place.
std::wstring Upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The rules and the connection value live under HKEY_LOCAL_MACHINE and the console's main window
// is found by class alone, so these tests share machine-wide state: they need write access there
// and must not run side by side.
class ConsoleConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dw::SetProductKey(dw::kDialWardProductKey);
    // The current time in seconds is stored between bars, so a clock of 1700000000 gives
    // "|1700000000|".
    dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
    ClearConfiguration();
  }
  // Also runs after a failed ASSERT, which merely returns from the test body. The body's
  // ConsoleProcess is destroyed on that return, so the console has been closed before the registry
  // is cleared.
  void TearDown() override { ClearConfiguration(); }
};

// ---- Connection settings ----

TEST_F(ConsoleConfigurationTest, ProxyDialogOpensEmptyAndEnablesItsEntriesByTheBoxes) {
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_NE(page.window, nullptr);
  // The helper posts its click instead of sending it: a sent click would not return while the
  // modal dialog is open.
  const ProxyDialog proxy = OpenProxyDialog(console, page.window);
  ASSERT_TRUE(proxy.Complete()) << "the dialog or one of its controls is missing";
  EXPECT_FALSE(Checked(proxy.useProxy));
  EXPECT_FALSE(Checked(proxy.authentication));
  for (HWND field : {proxy.host, proxy.port, proxy.user}) EXPECT_EQ(WindowText(field), L"");

  // The steps build on one another: each click acts on the state the step before it left, so their
  // order cannot be changed.
  struct Step {
    HWND click;            // nullptr: as opened
    bool enabled[5];       // host, port, authentication box, user name, password
  };
  // Ticking the proxy box enables host, port and the authentication box; ticking authentication
  // adds user name and password. Clearing the proxy box then disables all five, although the
  // authentication box has not been clicked again.
  const Step steps[] = {
      {nullptr, {false, false, false, false, false}},
      {proxy.useProxy, {true, true, true, false, false}},
      {proxy.authentication, {true, true, true, true, true}},
      {proxy.useProxy, {false, false, false, false, false}},
  };
  // Same order as Step::enabled, since one index walks both arrays.
  const HWND controls[] = {proxy.host, proxy.port, proxy.authentication, proxy.user, proxy.password};
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i].click) Click(steps[i].click);
    // IsWindowEnabled returns a BOOL that may be any nonzero value, so it is turned into a real
    // bool before the comparison.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(IsWindowEnabled(controls[c]) != FALSE, steps[i].enabled[c]) << "step " << i << ", control " << c;
  }

  // Ctrl+A (character 1) selects a whole field.
  SendMessageW(proxy.host, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"proxy.lan"));
  // Puts the caret after the second character with nothing selected, so a full selection
  // afterwards can come only from the posted character.
  SendMessageW(proxy.host, EM_SETSEL, 2, 2);
  PostMessageW(proxy.host, WM_CHAR, 1, 0);
  // EM_GETSEL returns the start in the low word and the end in the high word. "proxy.lan" has 9
  // characters, so a full selection reads MAKELONG(0, 9). The character was posted, hence the
  // wait.
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(proxy.host, EM_GETSEL, 0, 0) == MAKELONG(0, 9); }, 10000));
  // The control character must select the text, not replace it or be inserted into it.
  EXPECT_EQ(WindowText(proxy.host), L"proxy.lan");
  // Posted to the field so that the key passes through the console's message loop, as a real key
  // press would.
  PostMessageW(proxy.host, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(AwaitClosed(proxy.dialog, page.window)) << "Escape does not close the dialog";
  // The host field held "proxy.lan" when Escape came, so a dialog that saved on cancel would leave
  // a non-empty value here.
  EXPECT_EQ(dw::ReadSetting(L"Connection"), L"") << "a cancelled dialog stored its entries";
}

TEST_F(ConsoleConfigurationTest, ProxyDialogRefusesMissingEntriesAndStoresNothing) {
  // Seven fields between bars: the proxy mark, an empty authentication mark, host "before", port
  // "1", empty user name, empty password and ID_BASIC. It differs from every case below, so any
  // write by the dialog would show.
  constexpr wchar_t kBefore[] = L"|ID_PROXY||before|1|||ID_BASIC|";
  dw::WriteSetting(L"Connection", kBefore);
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_NE(page.window, nullptr);
  const ProxyDialog proxy = OpenProxyDialog(console, page.window);
  ASSERT_TRUE(proxy.Complete());
  EXPECT_TRUE(Checked(proxy.useProxy)) << "the stored proxy is not shown";
  EXPECT_EQ(WindowText(proxy.host), L"before");

  struct Case {
    bool useProxy, authenticate;
    const wchar_t *host, *port, *user, *password;
  };
  // Each case leaves out exactly one required entry: the port, the host, the user name, then the
  // password. The first two have authentication off, so their empty user name and password are not
  // what is refused.
  const Case cases[] = {
      {true, false, L"proxy.lan", L"", L"", L""},
      {true, false, L"", L"3128", L"", L""},
      {true, true, L"proxy.lan", L"3128", L"", L"secret"},
      {true, true, L"proxy.lan", L"3128", L"alice", L""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Sets both boxes and all four fields again, so nothing typed for the previous case can fill
    // the gap this case is about.
    Enter(proxy, c.useProxy, c.authenticate, c.host, c.port, c.user, c.password);
    // Posted because OK brings up a modal message box; a sent click would block the test before it
    // could answer that box.
    PostClick(FindControl(proxy.dialog, L"Button", L"OK"));
    const HWND message = TopWindow(console.Id(), L"TaMessageBox");
    ASSERT_NE(message, nullptr) << "case " << i << ": no message";
    EXPECT_NE(FindControl(message, L"Static", kMissingEntries), nullptr) << "case " << i;
    PostClick(FindControl(message, L"Button", L"OK"));
    // The message box has to be gone before the next case, or TopWindow could find the old box
    // instead of a new one.
    ASSERT_TRUE(AwaitClosed(message, page.window));
    EXPECT_TRUE(Visible(proxy.dialog)) << "case " << i << ": the dialog closed";
    EXPECT_EQ(dw::ReadSetting(L"Connection"), kBefore) << "case " << i;
  }
}

TEST_F(ConsoleConfigurationTest, ProxyDialogStoresTheSevenFieldsTheUpdateLibraryReads) {
  struct Case {
    bool useProxy, authenticate;
    const wchar_t *host, *port, *user, *password;
    // The expected value in full, where it can be written down in advance.
    const wchar_t* stored;  // nullptr: holds a password, read back through the update library
  };
  // With the proxy off, missing entries are accepted and typed ones are still stored: host and
  // port in the first case, the user name alone in the second. The third shows that the port is
  // kept as text without a check that it is a number. The last fills every field.
  const Case cases[] = {
      {false, false, L"proxy.lan", L"8080", L"", L"", L"|||proxy.lan|8080|||ID_BASIC|"},
      {false, true, L"", L"", L"bob", L"", L"||ID_AUTHENTICATION|||bob||ID_BASIC|"},
      {true, false, L"proxy.lan", L"eighty", L"", L"", L"|ID_PROXY||proxy.lan|eighty|||ID_BASIC|"},
      {true, true, L"10.1.2.3", L"3128", L"alice", L"s3cret", nullptr},
  };
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_NE(page.window, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // OK destroys or hides the dialog each time, so the handles are looked up anew for every case;
    // the console itself is shared by all of them.
    const ProxyDialog proxy = OpenProxyDialog(console, page.window);
    ASSERT_TRUE(proxy.Complete()) << "case " << i;
    Enter(proxy, c.useProxy, c.authenticate, c.host, c.port, c.user, c.password);
    Click(FindControl(proxy.dialog, L"Button", L"OK"));
    ASSERT_TRUE(AwaitClosed(proxy.dialog, page.window)) << "case " << i << ": OK did not close the dialog";
    const std::wstring stored = dw::ReadSetting(L"Connection");
    if (c.stored) {
      EXPECT_EQ(stored, c.stored) << "case " << i;
      continue;
    }
    // rfind with position 0 matches only at the start, so this is a "begins with" test. The prefix
    // stops just before the password field, whose stored form is not spelled out here.
    EXPECT_EQ(stored.rfind(L"|ID_PROXY|ID_AUTHENTICATION|10.1.2.3|3128|alice|", 0), 0u) << "case " << i;
    EXPECT_EQ(stored.find(L"s3cret"), std::wstring::npos) << "the password is stored readable";
    // The update library's own parser reads the value back, which ties the dialog's format to the
    // reader that depends on it: both must change together.
    const dw::update::ConnectionValue peer = dw::update::ParseConnection(stored);
    EXPECT_TRUE(peer.UseProxy && peer.Authenticate);
    EXPECT_EQ(peer.Host, L"10.1.2.3");
    // An absent port becomes 0 and fails the comparison, where value() would throw.
    EXPECT_EQ(peer.Port.value_or(0), 3128);
    EXPECT_EQ(peer.User, L"alice");
    EXPECT_EQ(peer.Password, L"s3cret");
    // Opened again, the dialog shows what was stored.
    const ProxyDialog again = OpenProxyDialog(console, page.window);
    ASSERT_TRUE(again.Complete());
    EXPECT_TRUE(Checked(again.useProxy) && Checked(again.authentication));
    EXPECT_EQ(WindowText(again.host) + L":" + WindowText(again.port) + L":" + WindowText(again.user),
              L"10.1.2.3:3128:alice");
    // The entries must follow the boxes as soon as the dialog is filled from the stored value,
    // without a click on either box.
    EXPECT_TRUE(IsWindowEnabled(again.password));
    Click(FindControl(again.dialog, L"Button", L"Cancel"));
    EXPECT_TRUE(AwaitClosed(again.dialog, page.window));
  }
}

// ---- Allowed dialers ----

const std::wstring kPathA = L"C:\\DIALWARD-TEST\\ALPHA.EXE";
const std::wstring kPathB = L"C:\\DIALWARD-TEST\\BRAVO.EXE";
const std::wstring kPathC = L"C:\\DIALWARD-TEST\\CHARLIE.EXE";

// The comparison is case-sensitive and the result is -1 for a path that is not listed, so callers
// check it before using it as an index. Looking rows up by path keeps the tests free of
// assumptions about the list's order.
int RowOf(const std::vector<RuleRow>& rows, const std::wstring& path) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(ConsoleConfigurationTest, RulesTabListsTheStoredRulesWithTheirModesAndIcons) {
  const std::wstring program = Upper(guardtest::Folder() + L"fixtures\\clean.exe");
  StoreRule(program, dw::kRuleExclude);
  StoreRule(kPathB, dw::kRuleInclude);
  // Allowed list "1" and blocked list "9"; the list has no text of its own for this mode and shows
  // it as "Deny".
  StoreRule(kPathC, dw::kRulePerBehavior, L"1", L"9");
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_NE(page.tabs, nullptr) << "no tab control";
  // This order also matters to ShowRulesTab, which clicks the tab at index 1.
  EXPECT_EQ(TabCaptions(page.tabs, console.Id()), (std::vector<std::wstring>{L"Preferences", L"Allowed dialers"}));
  ASSERT_TRUE(ShowRulesTab(console, page)) << "the rules list does not show";
  // A control of the Preferences tab, which must be hidden while the rules tab is in front. The
  // two leading spaces belong to its caption.
  EXPECT_FALSE(Visible(FindControl(page.window, L"Button", L"  Start DialWard prevention with Windows")));
  EXPECT_TRUE(Visible(FindControl(page.rulesSheet, L"Button", L"Add new rule")));
  EXPECT_TRUE(Visible(FindControl(page.rulesSheet, L"Button", L"Edit rule")));
  EXPECT_TRUE(Visible(FindControl(page.rulesSheet, L"Button", L"Remove rule")));

  const std::vector<RuleRow> rows = RuleRows(page.rules, console.Id());
  ASSERT_EQ(rows.size(), 3u);
  const std::pair<std::wstring, std::wstring> expected[] = {{program, L"Allow"}, {kPathB, L"Deny"}, {kPathC, L"Deny"}};
  for (const auto& [path, mode] : expected) {
    const int row = RowOf(rows, path);
    ASSERT_GE(row, 0) << Narrow(path) << " is not listed";
    EXPECT_EQ(rows[row].mode, mode) << Narrow(path);
    // RuleRows reports -1 when the image cannot be read, so any index from 0 up means the row has
    // an icon.
    EXPECT_GE(rows[row].image, 0) << Narrow(path) << " has no icon";
  }

  // A rule stored while the console runs (as the scan page's "Allow Dialer" does) is listed when the
  // page opens again.
  StoreRule(kPathA, dw::kRuleExclude);
  // Sent, not posted, so the button's handler has returned before the rows are read.
  Click(FindControl(page.window, L"Button", L"Configuration"));
  const std::vector<RuleRow> again = RuleRows(page.rules, console.Id());
  EXPECT_EQ(again.size(), 4u);
  const int added = RowOf(again, kPathA);
  ASSERT_GE(added, 0) << "a rule stored meanwhile is not listed";
  EXPECT_EQ(again[added].mode, L"Allow");
}

TEST_F(ConsoleConfigurationTest, EditingOntoAnotherRulesPathLeavesOneRowWithTheNewModeAndATombstone) {
  StoreRule(kPathA, dw::kRuleExclude);
  StoreRule(kPathB, dw::kRuleExclude);
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_TRUE(ShowRulesTab(console, page));
  const int rowA = RowOf(RuleRows(page.rules, console.Id()), kPathA);
  ASSERT_GE(rowA, 0);
  ASSERT_TRUE(SelectRow(page.rules, console.Id(), rowA));
  // Posted because the form is modal. The row has to be selected first, since the button acts on
  // the selection.
  PostClick(FindControl(page.rulesSheet, L"Button", L"Edit rule"));
  const RulesetForm ruleset = AwaitRulesetForm(console);
  ASSERT_TRUE(ruleset.Complete());
  EXPECT_EQ(WindowText(ruleset.path), kPathA);
  EXPECT_TRUE(Checked(ruleset.trust));
  const std::wstring typed = L"c:\\dialward-test\\bravo.exe";  // B's path in another case
  SendMessageW(ruleset.path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  Click(ruleset.deny);
  Click(ruleset.ok);
  ASSERT_TRUE(AwaitClosed(ruleset.form, page.window));

  // A's rule has moved onto B's path, so the two rows merge into one that keeps B's upper-case
  // path and takes the mode chosen in the form.
  const std::vector<RuleRow> rows = RuleRows(page.rules, console.Id());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, kPathB);
  EXPECT_EQ(rows[0].mode, L"Deny");
  EXPECT_EQ(SelectedRow(page.rules), 0);
  EXPECT_EQ(StoredMode(kPathB), dw::kRuleInclude);
  EXPECT_EQ(StoredMode(kPathA), dw::kRuleNone) << "A's rule is still stored";
  // The tombstone holds the mode A had before the edit, "Allow", and not the "Deny" chosen in the
  // form.
  EXPECT_EQ(StoredMode(kPathA, true), dw::kRuleExclude) << "A left no tombstone";
}

TEST_F(ConsoleConfigurationTest, RemovingRulesLeavesTombstonesAndSelectsTheRowNowAtThatPlace) {
  for (const std::wstring& path : {kPathA, kPathB, kPathC}) StoreRule(path, dw::kRuleInclude);
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_TRUE(ShowRulesTab(console, page));
  const HWND remove = FindControl(page.rulesSheet, L"Button", L"Remove rule");
  ASSERT_NE(remove, nullptr);

  struct Step {
    int select;
    int rowsLeft;
    int selected;  // -1: nothing
  };
  // From three rows, removing row 1 leaves two and selects the row that moved up into place 1.
  // Removing row 1 again takes the last one, so the selection falls back to row 0. Removing row 0
  // empties the list, and SelectedRow returns -1.
  const Step steps[] = {{1, 2, 1}, {1, 1, 0}, {0, 0, -1}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const std::vector<RuleRow> before = RuleRows(page.rules, console.Id());
    ASSERT_GT(before.size(), static_cast<size_t>(steps[i].select));
    // Copied before the click, because the path can no longer be read from the list once its row
    // is gone.
    const std::wstring removed = before[steps[i].select].path;
    ASSERT_TRUE(SelectRow(page.rules, console.Id(), steps[i].select));
    // Sent, so the button's handler has finished when the rows and the selection are read again.
    Click(remove);
    const std::vector<RuleRow> after = RuleRows(page.rules, console.Id());
    EXPECT_EQ(static_cast<int>(after.size()), steps[i].rowsLeft) << "step " << i;
    EXPECT_EQ(RowOf(after, removed), -1) << "step " << i;
    EXPECT_EQ(SelectedRow(page.rules), steps[i].selected) << "step " << i;
    EXPECT_EQ(StoredMode(removed), dw::kRuleNone) << "step " << i;
    EXPECT_EQ(StoredMode(removed, true), dw::kRuleInclude) << "step " << i << ": no tombstone";
  }
}

TEST_F(ConsoleConfigurationTest, PerBehaviourRuleShowsAsDenyAndOkStoresAlwaysDenyKeepingItsLists) {
  StoreRule(kPathC, dw::kRulePerBehavior, L"1", L"9");
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_TRUE(ShowRulesTab(console, page));
  ASSERT_EQ(RuleRows(page.rules, console.Id()).size(), 1u);
  EXPECT_EQ(RuleRows(page.rules, console.Id())[0].mode, L"Deny");
  DoubleClickRow(page.rules, console.Id(), 0);
  const RulesetForm ruleset = AwaitRulesetForm(console);
  ASSERT_TRUE(ruleset.Complete()) << "a double click does not open the rule";
  EXPECT_EQ(WindowText(ruleset.path), kPathC);
  EXPECT_TRUE(Checked(ruleset.deny));
  EXPECT_FALSE(Checked(ruleset.trust));
  // Nothing was changed in the form, yet OK replaces the per-behaviour mode with the choice the
  // form displayed.
  Click(ruleset.ok);
  ASSERT_TRUE(AwaitClosed(ruleset.form, page.window));

  // Loaded afresh from the store, as StoredMode returns the mode alone and the two lists have to
  // be checked as well.
  dw::TBehaviorRule rule(false);
  rule.LoadRule(kPathC);
  EXPECT_EQ(rule.Mode, dw::kRuleInclude);
  EXPECT_EQ(rule.AllowedText(), L"1");
  EXPECT_EQ(rule.BlockedText(), L"9");
  const std::vector<RuleRow> rows = RuleRows(page.rules, console.Id());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mode, L"Deny");
}

TEST_F(ConsoleConfigurationTest, AddingARuleNeedsAPathAndListsTheNewRule) {
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_TRUE(ShowRulesTab(console, page));
  EXPECT_TRUE(RuleRows(page.rules, console.Id()).empty());
  PostClick(FindControl(page.rulesSheet, L"Button", L"Add new rule"));
  const RulesetForm ruleset = AwaitRulesetForm(console);
  ASSERT_TRUE(ruleset.Complete());
  EXPECT_EQ(WindowText(ruleset.path), L"");
  EXPECT_TRUE(Checked(ruleset.trust)) << "a new rule does not start as allowed";

  // Three spaces count as no path, so the form has to stay open and store nothing.
  SendMessageW(ruleset.path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"   "));
  Click(ruleset.ok);
  EXPECT_TRUE(Visible(ruleset.form)) << "OK without a path closed the form";
  EXPECT_EQ(StoredMode(L"   "), dw::kRuleNone);

  // The blanks and quotes around the path are dropped and the rest is put in upper case, which
  // gives kPathA.
  SendMessageW(ruleset.path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L" \"c:\\dialward-test\\alpha.exe\" "));
  Click(ruleset.ok);
  ASSERT_TRUE(AwaitClosed(ruleset.form, page.window));
  const std::vector<RuleRow> rows = RuleRows(page.rules, console.Id());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, kPathA);
  EXPECT_EQ(rows[0].mode, L"Allow");
  EXPECT_EQ(StoredMode(kPathA), dw::kRuleExclude);
}

// The Security Status page's "configure" link opens the Configuration page on its Preferences tab,
// whichever tab was shown last.
TEST_F(ConsoleConfigurationTest, ConfigureLinkOpensThePreferencesTab) {
  ConsoleProcess console;
  const ConfigurationPage page = OpenConfiguration(console);
  ASSERT_TRUE(ShowRulesTab(console, page));
  Click(FindControl(page.window, L"Button", L"Security Status"));
  // IsWindowVisible also takes the parents into account, so the list counts as hidden once its
  // page is, even if its own tab is still the chosen one.
  EXPECT_FALSE(Visible(page.rules));
  const HWND configure = FindControl(page.window, L"TLink", L"configure");
  ASSERT_NE(configure, nullptr);
  Click(configure);
  EXPECT_TRUE(Visible(FindControl(page.window, L"Button", L"Connection settings")));
  EXPECT_FALSE(Visible(page.rules));
}

// A language file's sections reach the tabs (through the main window's section) and the controls of
// both dialogs (through their own sections) by the components' names.
TEST_F(ConsoleConfigurationTest, LanguageFileRenamesTheTabsAndTheDialogsControls) {
  const std::wstring languages = guardtest::Folder() + L"Languages";
  // The result is ignored because the folder may exist already; RemoveDirectoryW at the end
  // removes it only if it is empty, so other language files there survive.
  CreateDirectoryW(languages.c_str(), nullptr);
  const std::wstring file = languages + L"\\xx-cf.lng";
  // "Configuration", "OK" and "Cancel" get no translation here, so the steps below still find
  // those buttons by their English captions.
  ASSERT_TRUE(dwtest::WriteUtf16(file, L"[languageinfo]\r\nversion=2.0\r\nlanguage=Testish\r\n"
                                       L"[DialWard]\r\ntabPreferences=Einstellungen\r\ntabAllowedDialers=Erlaubte Dialer\r\n"
                                       L"btnAddRule=Regel hinzuf\u00fcgen\r\nbtnConnectionSettings=Verbindung\r\n"
                                       L"[Connection Settings]\r\nchkUseProxy=Proxy benutzen\r\n"
                                       L"[Ruleset config]\r\nCaption=Regel\r\nrbtnDeny=Immer verbieten\r\n"));
  const std::wstring productKey = dw::ProductSubkey(L"");
  // An array and not a pointer, so that sizeof counts the terminator REG_SZ data needs: 6
  // characters, 12 bytes.
  const wchar_t code[] = L"xx-cf";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, productKey.c_str(), L"Language", REG_SZ, code, sizeof(code)),
            ERROR_SUCCESS);
  // Findings are collected here and checked after the clean-up. An ASSERT inside the block would
  // return early and leave the language setting and file behind for later tests.
  struct Seen {
    std::vector<std::wstring> tabs;
    bool proxyBox = false;
    bool rulesetCaption = false;
    bool denyButton = false;
  } seen;
  {
    // The inner block ends the console before its language setting and file are removed.
    ConsoleProcess console;
    const ConfigurationPage page = OpenConfiguration(console, L"Erlaubte Dialer");
    if (page.tabs) seen.tabs = TabCaptions(page.tabs, console.Id());
    if (page.window) PostClick(FindControl(page.window, L"Button", L"Verbindung"));
    // No title is given, so the class alone identifies the dialog whatever language its caption is
    // in.
    if (const HWND proxy = TopWindow(console.Id(), kProxyDialogClass, nullptr, 20000)) {
      seen.proxyBox = FindControl(proxy, L"Button", L"Proxy benutzen") != nullptr;
      PostClick(FindControl(proxy, L"Button", L"Cancel"));
      // The dialog is modal, so it must be gone before the tab and the "add" button can be used.
      AwaitClosed(proxy, page.window);
    }
    if (page.tabs && page.rulesSheet) {
      ClickTab(page.tabs, console.Id(), 1);
      PostClick(FindControl(page.rulesSheet, L"Button", L"Regel hinzuf\u00fcgen"));
    }
    if (const HWND form = TopWindow(console.Id(), kRulesetFormClass, nullptr, 20000)) {
      seen.rulesetCaption = WindowText(form) == L"Regel";
      seen.denyButton = FindControl(form, L"Button", L"Immer verbieten") != nullptr;
      PostClick(FindControl(form, L"Button", L"Cancel"));
      AwaitClosed(form, page.window);
    }
  }
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, productKey.c_str(), L"Language");
  DeleteFileW(file.c_str());
  RemoveDirectoryW(languages.c_str());

  EXPECT_EQ(seen.tabs, (std::vector<std::wstring>{L"Einstellungen", L"Erlaubte Dialer"}));
  EXPECT_TRUE(seen.proxyBox) << "the proxy dialog kept its English caption";
  EXPECT_TRUE(seen.rulesetCaption) << "the ruleset form kept its English caption";
  EXPECT_TRUE(seen.denyButton) << "the ruleset form's radio button kept its English caption";
}

}  // namespace
