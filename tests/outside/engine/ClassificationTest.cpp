// Which files the engine calls dialers, and what it names them: the fixtures' import tables, the
// signature data (test data and the shipped files) and its false positives.
#include <gtest/gtest.h>

#include <string>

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
  // It holds a number that the premium pattern matches, so only its listed MD5 keeps it at
  // category 0. It is written first because its hash goes into the signature data.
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
  // Two of the six lines count, the company reference and the premium number. The comment, the
  // lead of two characters and the line without tabs drop out, and the line of category 0 is
  // counted by LoadFalsePositives instead.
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
  // "0900123" has three digits after 0900 where the pattern asks for seven. "clean program" stays
  // unfound because its pattern stands only in readme.txt. The company name matches in mixed case
  // and in both encodings.
  const Case cases[] = {
      {L"clean.exe", L"premium.exe", "call 09001234567 now", 100, "Heuristic.Dialer.PremiumNumber"},
      {L"clean.exe", L"short.exe", "call 0900123 now", 0, ""},
      {L"clean.exe", L"company.exe", Utf16("(c) TESTWAHL premium DIENSTE"), 10, "Dialer.Company.Testwahl"},
      {L"clean.exe", L"widenumber.exe", Utf16("09001234567"), 100, "Heuristic.Dialer.PremiumNumber"},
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
  // Only a lower bound is checked, so the shipped data can grow without a change here.
  EXPECT_GT(api_.LoadSignatureDatabase(), 0);
  EXPECT_GT(api_.GetSignatureCount(), 0u);
  // Two ways a number appears in a program: behind a modem's dial command here, and in
  // international form below.
  const std::wstring modem = Variant(L"clean.exe", L"modem.exe", "ATDT09001234567\r");
  EXPECT_EQ(api_.DialerFileScan(modem.c_str()), 100);
  const std::wstring premium = Variant(L"clean.exe", L"premium.exe", "+4919012345678");
  EXPECT_EQ(api_.DialerFileScan(premium.c_str()), 100);
}

}  // namespace
}  // namespace dwtest
