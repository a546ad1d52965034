// TLanguage: the language code from the product key, message keys and form captions from the
// language file, defaults kept where the file has nothing, and oversized lines.
#include "Language.h"

#include <gtest/gtest.h>

#include "GdiHandles.h"
#include "IniFile.h"
#include "UiTestSupport.h"

namespace {

using dw::ui::FindComponent;
using dw::ui::SetComponentName;
using dw::ui::TLanguage;

// The buffer holds 511 characters and the terminator; a longer caption comes back cut.
std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// Gives each test its own temporary program folder, so a language file exists only if the test
// wrote it. Members are destroyed in reverse order, the form first.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Created());
    // The trailing backslash is needed because paths are built by plain concatenation.
    programFolder_ = folder_.Path() + L"\\";
  }
  void WriteLanguage(const std::wstring& code, std::wstring_view text) {
    // The result is ignored because the folder already exists when a test writes a second
    // language.
    CreateDirectoryW((programFolder_ + L"Languages").c_str(), nullptr);
    ASSERT_TRUE(dwtest::WriteUtf16(programFolder_ + L"Languages\\" + code + L".lng", text));
  }
  // A top-level form with two named labels, destroyed at the end of the test.
  HWND MakeForm() {
    // form_ owns the window and the returned handle is only borrowed. The labels are its children,
    // so Windows destroys them along with it.
    form_.Reset(CreateWindowExW(0, L"STATIC", L"Form", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr));
    HWND info = CreateWindowExW(0, L"STATIC", L"Info", WS_CHILD, 0, 0, 50, 20, form_.Get(), nullptr, nullptr, nullptr);
    HWND caption =
        CreateWindowExW(0, L"STATIC", L"Vantrel DialWard %s", WS_CHILD, 0, 30, 50, 20, form_.Get(), nullptr, nullptr,
                        nullptr);
    // The component name is separate from the window text: language file keys and FindComponent go
    // by the name, while the text is what a translation replaces.
    SetComponentName(info, L"labInfo");
    SetComponentName(caption, L"labCaption");
    return form_.Get();
  }

  dwtest::ProductKeyScope product_;
  dwtest::TempFolder folder_;
  std::wstring programFolder_;
  dw::ui::ScopedWindow form_;
};

}  // namespace

TEST_F(LanguageTest, UpperCaseLanguageValueLoadsTheLowerCaseFile) {
  ASSERT_TRUE(product_.SetString(L"Language", L"DE-DE"));
  WriteLanguage(L"de-de", L"[Main]\r\nmsgHello=Hallo\r\n");
  // The en-us file is a decoy. "Hallo", "Hello from en-us" and "Hello" tell apart the right file,
  // the fallback file and the default.
  WriteLanguage(L"en-us", L"[Main]\r\nmsgHello=Hello from en-us\r\n");
  TLanguage language(programFolder_);
  language.SetString(L"msgHello", L"Hello");

  EXPECT_EQ(language.Code(), L"de-de");
  EXPECT_TRUE(language.LoadForm(L"Main", nullptr));
  EXPECT_EQ(language.GetString(L"msgHello"), L"Hallo");
}

TEST_F(LanguageTest, MissingFolderOrFileKeepsTheDefaults) {
  struct Case {
    const wchar_t* stored;      // the registry value
    const wchar_t* fileCode;    // language file written, or nullptr for no Languages folder
    bool loads;
    const wchar_t* code;
    const wchar_t* text;
  };
  // A false load goes with the default text, and Code() is en-us in every row, even the first and
  // last, where no en-us file exists. In the last row the de-de file is there but must not be
  // picked up.
  const Case cases[] = {
      {L"fr-fr", nullptr, false, L"en-us", L"Default"},           // no folder at all
      {L"fr-fr", L"en-us", true, L"en-us", L"From en-us"},        // file of the code missing: en-us
      {L"..\\..\\evil", L"en-us", true, L"en-us", L"From en-us"},  // not a language tag: en-us
      {L"CON", L"en-us", true, L"en-us", L"From en-us"},           // a device name: en-us
      {L"", L"de-de", false, L"en-us", L"Default"},               // empty value, no en-us file
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps an earlier case's files from being found; programFolder_
    // is redirected because WriteLanguage builds its paths from it.
    dwtest::TempFolder folder;
    programFolder_ = folder.Path() + L"\\";
    ASSERT_TRUE(product_.SetString(L"Language", c.stored));
    if (c.fileCode) WriteLanguage(c.fileCode, L"[Main]\r\nmsgText=From " + std::wstring(c.fileCode) + L"\r\n");
    TLanguage language(programFolder_);
    language.SetString(L"msgText", L"Default");
    // This key is in none of the files, so its default must survive a successful load too.
    language.SetString(L"msgOther", L"Other default");
    EXPECT_EQ(language.LoadForm(L"Main", nullptr), c.loads) << c.stored;
    EXPECT_EQ(language.Code(), c.code) << c.stored;
    EXPECT_EQ(language.GetString(L"msgText"), c.text) << c.stored;
    EXPECT_EQ(language.GetString(L"msgOther"), L"Other default") << c.stored;
  }
}

TEST_F(LanguageTest, FileOverridesMessagesAndComponentCaptions) {
  ASSERT_TRUE(product_.SetString(L"Language", L"en-us"));
  // The same message key stands first in another section, so a reader that ignored sections would
  // return "Wrong section". labMissing names no label on the form and must not make the load fail.
  WriteLanguage(L"en-us",
                L"[Other]\r\nmsgGreeting=Wrong section\r\n"
                L"[Ruleset config]\r\nmsgGreeting=Good day\r\nHELPtopic=Topic\r\nlabInfo=Information\r\n"
                L"labMissing=No such component\r\nCaption=Rules\r\n");
  HWND form = MakeForm();
  TLanguage language(programFolder_);
  language.SetString(L"msgGreeting", L"Hello");
  language.SetString(L"msgKept", L"Kept");

  ASSERT_TRUE(language.LoadForm(L"Ruleset config", form));
  EXPECT_EQ(language.GetString(L"msgGreeting"), L"Good day");
  EXPECT_EQ(language.GetString(L"msgKept"), L"Kept");
  EXPECT_EQ(language.GetString(L"HELPtopic"), L"Topic");     // message keys in any case
  EXPECT_EQ(language.GetString(L"labInfo"), L"");            // component keys are not texts
  EXPECT_EQ(language.GetString(L"msggreeting"), L"");        // exact key match
  EXPECT_EQ(WindowText(FindComponent(form, L"labInfo")), L"Information");
}

TEST_F(LanguageTest, CaptionLabelShowsTheVersionAndBecomesTheFormCaption) {
  // No Language value is stored here, and the en-us file is expected to be used.
  WriteLanguage(L"en-us", L"[Main]\r\nCaption=Ignored for the label's\r\n");
  HWND form = MakeForm();
  TLanguage language(programFolder_);
  ASSERT_TRUE(language.LoadForm(L"Main", form));
  // The label was created as "Vantrel DialWard %s"; loading fills in the version, and the finished
  // text also goes to the form, ahead of the section's own Caption key.
  EXPECT_EQ(WindowText(FindComponent(form, L"labCaption")), L"Vantrel DialWard 3.5");
  EXPECT_EQ(WindowText(form), L"Vantrel DialWard 3.5");
}

TEST_F(LanguageTest, LineOfAHundredThousandCharactersIsHandled) {
  const std::wstring longText(100000, L'x');
  // The second long run is a line of its own without "=". msgAfter follows it, so reading must
  // pick up again at the next line break. The last value is as long and is meant for a real label
  // on the form.
  WriteLanguage(L"en-us", L"[Main]\r\nmsgBefore=before\r\nmsgLong=" + longText + L"\r\n" + longText +
                              L"\r\nmsgAfter=after\r\nlabInfo=" + longText + L"\r\n");
  HWND form = MakeForm();
  TLanguage language(programFolder_);
  language.SetString(L"msgAfter", L"default");
  ASSERT_TRUE(language.LoadForm(L"Main", form));
  EXPECT_EQ(language.GetString(L"msgBefore"), L"before");
  EXPECT_EQ(language.GetString(L"msgAfter"), L"after");
  // Only an upper bound is checked, so the value may be kept whole or cut.
  EXPECT_LE(language.GetString(L"msgLong").size(), longText.size());
}

TEST_F(LanguageTest, OversizedFileIsNotRead) {
  // The section and key come first and are valid, so only the size can stop them from loading. The
  // padding alone is half the limit in two-byte characters, about the full limit in bytes, and the
  // text before it takes the file over.
  std::wstring text = L"[Main]\r\nmsgText=from the file\r\n;";
  text.append(static_cast<size_t>(dw::ui::kMaxIniFileBytes / 2), L' ');
  WriteLanguage(L"en-us", text);
  TLanguage language(programFolder_);
  language.SetString(L"msgText", L"Default");
  EXPECT_FALSE(language.LoadForm(L"Main", nullptr));
  EXPECT_EQ(language.GetString(L"msgText"), L"Default");
}
