// Which files the engine calls dialers, and what it names them: the fixtures' import tables, the
// signature data (test data and the shipped files) and its false positives.
#include <gtest/gtest.h>

#include <string>

#include "CraftedFiles.h"
#include "EngineApi.h"
#include "OutsideExports.h"
#include "Hash.h"

namespace dwtest {
namespace {

// Judges files through two exports, DialerFileScan for the category and ScanFileW for the name,
// and expects both to agree. Test files are fixture programs copied into a scratch folder with
// text appended behind their image, so one clean program can serve as many different cases. The
// signature test writes its data first, then sets the database folder, then loads, and scans only
// after that, because the scans judge by what has been loaded.
std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (const char c : ascii) {
    wide.push_back(c);
    // The zero high byte comes second, as in UTF-16LE, and this holds for ASCII input only: "09"
    // becomes the bytes 30 00 39 00.
    wide.push_back('\0');
  }
  return wide;
}

class ClassificationTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can call the exports
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    ASSERT_TRUE(scratch_.Created());
  }

  std::wstring Fixture(const wchar_t* name) const { return OutsideLibrary::ExeFolder() + name; }

  // A copy of a fixture with bytes appended after its image (where data and resources may lie).
  std::wstring Variant(const wchar_t* fixture, const std::wstring& name, const std::string& appended) {
    const std::wstring path = scratch_ / name;
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns a path.
    EXPECT_TRUE(WriteBytes(path, ReadBytes(Fixture(fixture)) + appended));
    return path;
  }

  std::string ScanName(const std::wstring& path, BOOL* detected) {
    char name[256];
    // An expected empty name proves that the export wrote the terminator itself, as an untouched
    // buffer would read back as x's.
    std::fill(std::begin(name), std::end(name), 'x');
    *detected = api_.ScanFileW(path.c_str(), name);
    return std::string(name);
  }

  void WriteSignatures(const std::string& text) {
    // CreateDirectoryW makes one level at a time, so the parent comes first.
    CreateDirectoryW((scratch_ / L"db").c_str(), nullptr);
    CreateDirectoryW((scratch_ / L"db\\Signatures").c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(scratch_ / L"db\\Signatures\\00000001.sig", text));
  }

  // Declared before api_, whose constructor binds from this module; members are built in the order
  // of declaration.
  OutsideLibrary dll_{L"engine.dll"};
  BoundExports<dw::engine::Exports> api_{dll_};
  TempFolder scratch_;
};

TEST_F(ClassificationTest, ImportTablesGiveTheDialerKindAndName) {
  struct Case {
    const wchar_t* file;
    int32_t category;
    const char* name;
  };
  const Case cases[] = {
      {L"dialer_ras.exe", 1, "Heuristic.Dialer.RAS"},
      {L"dialer_tapi.exe", 2, "Heuristic.Dialer.TAPI"},
      {L"dialer_capi.exe", 3, "Heuristic.Dialer.CAPI"},
      {L"clean.exe", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << std::string(c.file, c.file + wcslen(c.file)));
    EXPECT_EQ(api_.DialerFileScan(Fixture(c.file).c_str()), c.category);
    BOOL detected = FALSE;
    EXPECT_EQ(ScanName(Fixture(c.file), &detected), c.name);
    // The yes-or-no answer must agree with the category, whichever kind was found.
    EXPECT_EQ(detected != FALSE, c.category != 0);
  }
}

TEST_F(ClassificationTest, MissingAndNonProgramFilesAreNoDialers) {
  ASSERT_TRUE(WriteBytes(scratch_ / L"text.exe", "MZ but no PE header follows"));
  ASSERT_TRUE(WriteBytes(scratch_ / L"empty.exe", ""));
  for (const std::wstring& path : {scratch_ / L"text.exe", scratch_ / L"empty.exe", scratch_ / L"missing.exe"}) {
    // A file that can't be read as a program gives plain 0 with an empty name, the same answer as
    // for a clean one, and no separate error value.
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), 0);
    BOOL detected = TRUE;
    EXPECT_EQ(ScanName(path, &detected), "");
    EXPECT_FALSE(detected);
  }
  EXPECT_EQ(api_.DialerFileScan(nullptr), 0);
}

TEST_F(ClassificationTest, SignatureDataFindsCompaniesAndOtherIndicators) {
  const std::wstring falsePositive = Variant(L"clean.exe", L"fp.exe", "dial 09001234567 for help");
  const std::wstring md5 = dw::FileMd5Text(falsePositive);
  WriteSignatures(
      "; test data\r\n"
      "10\tDialer.Company.Testwahl\tTestwahl Premium Dienste\r\n"
      "100\tHeuristic.Dialer.PremiumNumber\t0900#######\r\n"
      "100\tNot a signature: lead too short\t09#########\r\n"
      "this line is not a signature\r\n"
      "0\tfalse positive\t" +
      std::string(md5.begin(), md5.end()) + "\r\n");
  // Files whose names do not start with eight digits are no signature files.
  ASSERT_TRUE(WriteBytes(scratch_ / L"db\\Signatures\\readme.txt", "100\tX\tclean program\r\n"));

  ASSERT_EQ(api_.SetDatabaseDirectoryPath((scratch_ / L"db").c_str()), 1);
  EXPECT_EQ(api_.LoadSignatureDatabase(), 2);
  EXPECT_EQ(api_.GetSignatureCount(), 2u);
  EXPECT_EQ(api_.LoadFalsePositives(), 1);

  struct Case {
    const wchar_t* fixture;
    const wchar_t* name;
    std::string appended;
    int32_t category;
    const char* detection;
  };
  const Case cases[] = {
      // Dial strings and premium-rate numbers support other evidence; alone they make no dialer.
      {L"clean.exe", L"premium.exe", "call 09001234567 now", 0, ""},
      {L"clean.exe", L"widenumber.exe", Utf16("09001234567"), 0, ""},
      // Beside a text that prepares a call (a phone-book entry dialled by the system's dialer),
      // narrow or wide, the number makes another dialer.
      {L"clean.exe", L"phonebook.exe", "rasphone -d Premium 09001234567", 100, "Heuristic.Dialer.PremiumNumber"},
      {L"clean.exe", L"widephonebook.exe", Utf16("rnaui.dll,RnaDial 09001234567"), 100, "Heuristic.Dialer.PremiumNumber"},
      {L"clean.exe", L"entryonly.exe", "rasphone -d Premium", 0, ""},
      {L"clean.exe", L"short.exe", "rasphone -d 0900123 now", 0, ""},
      {L"clean.exe", L"company.exe", Utf16("(c) TESTWAHL premium DIENSTE"), 10, "Dialer.Company.Testwahl"},
      // A company reference names the dialer better than its imports.
      {L"dialer_ras.exe", L"rascompany.exe", "Testwahl Premium Dienste", 10, "Dialer.Company.Testwahl"},
      // Imports are a stronger verdict than other indicators.
      {L"dialer_tapi.exe", L"tapipremium.exe", "09001234567", 2, "Heuristic.Dialer.TAPI"},
      {L"clean.exe", L"unlisted.exe", "clean program", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << std::string(c.name, c.name + wcslen(c.name)));
    const std::wstring path = Variant(c.fixture, c.name, c.appended);
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
    BOOL detected = FALSE;
    EXPECT_EQ(ScanName(path, &detected), c.detection);
  }

  // Only programs are classified; the false positive stays unreported.
  ASSERT_TRUE(WriteBytes(scratch_ / L"note.txt", "call 09001234567 now"));
  EXPECT_EQ(api_.DialerFileScan((scratch_ / L"note.txt").c_str()), 0);
  EXPECT_EQ(api_.DialerFileScan(falsePositive.c_str()), 0);
}

TEST_F(ClassificationTest, ShippedSignaturesLoadFromBesideTheLibrary) {
  EXPECT_EQ(api_.SetDatabaseDirectoryPath((scratch_ / L"no such folder").c_str()), 0);
  ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
  EXPECT_GT(api_.LoadSignatureDatabase(), 0);
  EXPECT_GT(api_.GetSignatureCount(), 0u);
  // The shipped indicators support the shipped weak evidence: a serial port, the system's dialer.
  const struct {
    const wchar_t* name;
    const char* appended;
    int32_t category;
  } cases[] = {
      {L"modem.exe", "ATDT09001234567\r", 0},
      {L"portmodem.exe", "\\\\.\\COM1 ATDT09001234567\r", 100},
      {L"premium.exe", "+4919012345678", 0},
      {L"rasphone.exe", "rasphone.exe -d Dial +4919012345678", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(api_.DialerFileScan(Variant(L"clean.exe", c.name, c.appended).c_str()), c.category);
  }
}

// Programs made in memory reach the dialing functions through tables the build's linker does not
// write: a delay-load directory, imports by ordinal; libraries export them to wrap them.
TEST_F(ClassificationTest, DelayLoadOrdinalAndWrappedImportsGiveTheirVerdicts) {
  ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
  ASSERT_GT(api_.LoadSignatureDatabase(), 0);
  const auto imports = [](const char* library, std::vector<std::string> names, bool delayed = false) {
    ImportLayout layout;
    layout.tables = {std::move(names)};
    layout.descriptors = {{library, 0, 0, delayed}};
    return layout;
  };
  const auto exporting = [](ImportLayout layout, std::vector<std::string> exports) {
    layout.library = true;
    layout.exports = std::move(exports);
    return layout;
  };
  struct Case {
    const char* what;
    ImportLayout layout;
    int32_t category;
    const char* name;
  };
  const Case cases[] = {
      {"RasDialA from the delay-load table", imports("rasapi32.dll", {"RasDialA"}, true), 1, "Heuristic.Dialer.RAS.DelayLoad"},
      {"lineMakeCall from the delay-load table", imports("TAPI32.DLL", {"lineMakeCall"}, true), 2, "Heuristic.Dialer.TAPI.DelayLoad"},
      {"an ordinal of rasapi32.dll", imports("rasapi32.dll", {"#34"}), 1, "Heuristic.Dialer.RAS.Ordinal"},
      {"an ordinal of tapi32.dll, delay-loaded", imports("tapi32.dll", {"#7"}, true), 2, "Heuristic.Dialer.TAPI.Ordinal"},
      {"CAPI_GET_MESSAGE by its standard ordinal", imports("capi2032.dll", {"#4"}), 3, "Heuristic.Dialer.CAPI.Ordinal"},
      {"CAPI_REGISTER by its standard ordinal: no message is sent", imports("capi2032.dll", {"#1"}), 0, ""},
      {"an ordinal of another library", imports("kernel32.dll", {"#34"}), 0, ""},
      {"a phone-book entry made, nothing dialled", imports("rasapi32.dll", {"RasSetEntryPropertiesA"}), 0, ""},
      // A library that exports what it dials wraps it; exporting another function excuses nothing.
      {"a library wrapping RasDialA", exporting(imports("rasapi32.dll", {"RasDialA"}), {"RasDialA"}), 0, ""},
      {"a library offering RasDialA over RasDialW", exporting(imports("rasapi32.dll", {"RasDialW"}), {"RasDialA"}), 0, ""},
      {"a library wrapping RasDialA by ordinal", exporting(imports("rasapi32.dll", {"#34"}), {"RasDialW"}), 0, ""},
      {"a dialer library exporting its own function", exporting(imports("rasapi32.dll", {"RasDialA"}), {"DialNow"}), 1, "Heuristic.Dialer.RAS"},
      {"a RAS wrapper that dials through TAPI", exporting(imports("tapi32.dll", {"lineMakeCallW"}), {"RasDialW"}), 2, "Heuristic.Dialer.TAPI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = scratch_ / L"crafted.bin";
    ASSERT_TRUE(WriteBytes(path, ProgramWithImports(c.layout)));
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
    BOOL detected = FALSE;
    EXPECT_EQ(ScanName(path, &detected), c.name);
  }

  // Weak evidence with a premium number makes another dialer; so does the dialing library's name
  // beside the run-time binding functions, whatever the program then finds in it.
  ImportLayout entry = imports("rasapi32.dll", {"RasSetEntryPropertiesA"});
  const std::wstring entryDialer = scratch_ / L"entry.exe";
  ASSERT_TRUE(WriteBytes(entryDialer, ProgramWithImports(entry) + "+4919012345678"));
  EXPECT_EQ(api_.DialerFileScan(entryDialer.c_str()), 100);
  ImportLayout binder;
  binder.tables = {{"LoadLibraryA", "GetProcAddress"}};
  binder.descriptors = {{"kernel32.dll", 0, 0}};
  const std::wstring bound = scratch_ / L"bound.exe";
  ASSERT_TRUE(WriteBytes(bound, ProgramWithImports(binder) + "rasapi32.dll +4919012345678"));
  EXPECT_EQ(api_.DialerFileScan(bound.c_str()), 100);
  ASSERT_TRUE(WriteBytes(bound, ProgramWithImports(binder) + "rasapi32.dll RasDialA"));
  EXPECT_EQ(api_.DialerFileScan(bound.c_str()), 1);
  // Without a loader imported the names are text, not binding.
  ASSERT_TRUE(WriteBytes(bound, ProgramWithImports({}) + "rasapi32.dll RasDialA"));
  EXPECT_EQ(api_.DialerFileScan(bound.c_str()), 0);
}

// A hooking library binds the dial functions to intercept them, as this suite's own does: with
// code patching imported, a library's binding is weak evidence only. A program is no library.
TEST_F(ClassificationTest, ALibraryThatPatchesCodeInterceptsWhatItBinds) {
  ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
  ASSERT_GT(api_.LoadSignatureDatabase(), 0);
  ImportLayout hook;
  hook.tables = {{"LoadLibraryW", "GetProcAddress", "FlushInstructionCache"}};
  hook.descriptors = {{"kernel32.dll", 0, 0}};
  const std::string names = Utf16("rasapi32.dll") + "RasDialW";
  struct Case {
    const char* what;
    bool library;
    std::string appended;
    int32_t category;
  } cases[] = {
      {"a hooking library", true, names, 0},
      {"a hooking library with a premium number", true, names + "+4919012345678", 100},
      {"a program importing the same", false, names, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportLayout layout = hook;
    layout.library = c.library;
    layout.exports = c.library ? std::vector<std::string>{"HookAll"} : std::vector<std::string>{};
    const std::wstring path = scratch_ / L"hook.bin";
    ASSERT_TRUE(WriteBytes(path, ProgramWithImports(layout) + c.appended));
    EXPECT_EQ(api_.DialerFileScan(path.c_str()), c.category);
  }
  // The suite's own hook library, beside the engine as an installation has it, is no dialer.
  const std::wstring suiteHook = OutsideLibrary::ExeFolder() + L"vthook.dll";
  ASSERT_FALSE(ReadBytes(suiteHook).empty());
  EXPECT_EQ(api_.DialerFileScan(suiteHook.c_str()), 0);
}

// The dialing rules are data: a rule file in the database's Signatures folder replaces the
// shipped rules; its malformed lines are skipped; a file without a dial rule leaves the shipped
// ones; one too large for the matchers is turned away with the rest of the data.
TEST_F(ClassificationTest, TheDialingRulesComeFromTheRuleFile) {
  WriteSignatures("100\tHeuristic.Dialer.PremiumNumber\t0900#######\r\n");
  const std::wstring rules = scratch_ / L"db\\Signatures\\dialing.rules";
  ImportLayout custom;
  custom.tables = {{"PlaceCall"}};
  custom.descriptors = {{"dialme.dll", 0, 0}};
  const std::wstring customDialer = scratch_ / L"custom.exe";
  ASSERT_TRUE(WriteBytes(customDialer, ProgramWithImports(custom)));
  ImportLayout ordinal;
  ordinal.tables = {{"#9", "#70"}};
  ordinal.descriptors = {{"dialme.dll", 0, 0}};
  const std::wstring ordinalDialer = scratch_ / L"ordinal.exe";
  ASSERT_TRUE(WriteBytes(ordinalDialer, ProgramWithImports(ordinal)));
  const std::wstring rasDialer = Fixture(L"dialer_ras.exe");
  ASSERT_EQ(api_.SetDatabaseDirectoryPath((scratch_ / L"db").c_str()), 1);

  struct Case {
    const char* what;
    std::string text;
    int32_t loaded;  // what LoadSignatureDatabase returns
    int32_t custom, ordinal, ras;
  };
  const Case cases[] = {
      {"no rule file: the shipped rules", "", 1, 0, 0, 1},
      {"a rule file of its own, with malformed lines",
       "; a library of a kind of its own\r\n"
       "library  TAPI  DialMe.dll\r\n"
       "dial\tdialme.dll\tPlaceCall\r\n"
       "ordinal dialme.dll 70\r\n"
       "ordinal dialme.dll 70000\r\n"
       "library MODEM modem.dll\r\n"
       "dial unknown.dll PlaceCall\r\n"
       "dial dialme.dll\r\n"
       "this line is no rule\r\n",
       1, 2, 2, 0},
      {"a rule file without a dial rule: the shipped rules stay", "; nothing yet\r\nloader LoadLibraryA\r\n", 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(rules.c_str());
    if (!c.text.empty()) {
      ASSERT_TRUE(WriteBytes(rules, c.text));
    }
    EXPECT_EQ(api_.LoadSignatureDatabase(), c.loaded);
    EXPECT_EQ(api_.DialerFileScan(customDialer.c_str()), c.custom);
    EXPECT_EQ(api_.DialerFileScan(ordinalDialer.c_str()), c.ordinal);
    EXPECT_EQ(api_.DialerFileScan(rasDialer.c_str()), c.ras);
  }

  // Rules too many for the matchers: the whole load is turned away and the data before stays.
  ASSERT_TRUE(WriteBytes(rules, "library TAPI dialme.dll\r\ndial dialme.dll PlaceCall\r\n"));
  ASSERT_EQ(api_.LoadSignatureDatabase(), 1);
  std::string huge = "library RAS other.dll\r\n";
  for (int i = 0; i < 4000; ++i) {
    huge += "dial other.dll ";
    for (int j = 0; j < 120; ++j) huge.push_back(static_cast<char>('!' + (i * 7 + j * 13 + (i * j) % 31) % 94));
    huge += "\r\n";
  }
  ASSERT_TRUE(WriteBytes(rules, huge));
  EXPECT_EQ(api_.LoadSignatureDatabase(), -1);
  EXPECT_EQ(api_.DialerFileScan(customDialer.c_str()), 2);
  EXPECT_EQ(api_.DialerFileScan(rasDialer.c_str()), 0);
}

}  // namespace
}  // namespace dwtest
