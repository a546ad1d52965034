// The texts the console builds for updates and submissions: the progress caption from a language
// text, the update request, the found-names part, the stored note, and the rules for which
// quarantined files may be sent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "DownloadFrame.h"
#include "QuarantineEntries.h"
#include "SubmissionPacking.h"
#include "SubmitNote.h"
#include "UpdateRequest.h"

namespace {

using namespace dw::console;

// The three numbers fill the first three %d from left to right: 12, 50, 24. A fourth %d finds no
// number left and stays as written, "%%" becomes one percent sign, and a lone "%" that ends the
// text must come through although nothing follows it.
TEST(UpdateTextsTest, ProgressCaptionFillsOnlyItsThreeNumbers) {
  struct Case {
    const wchar_t* format;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"%d KB (%d%%) of %d KB downloaded...", L"12 KB (50%) of 24 KB downloaded..."},
      // A language file's text is not a printf format: other sequences stay as written.
      {L"%s %n %x %d %d %d %d", L"%s %n %x 12 50 24 %d"},
      {L"no numbers", L"no numbers"},
      {L"%", L"%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatProgress(c.format, 12, 50, 24), c.expected) << c.format;
}

TEST(UpdateTextsTest, UpdateRequestCarriesTheQueryEncoded) {
  UpdateQuery query;
  query.user = L"user name";
  // Unencoded, this value would end the code at "c" and start a parameter "d" of its own.
  query.code = L"c&d=1";
  query.language = L"de-de";
  query.betas = true;
  EXPECT_EQ(UpdateRequestUrl(L"http://host/", query),
            L"http://host/checkupdatev2/?product=VTDW&user=user+name&code=c%26d%3D1&no=1&version=3.0&l=de%2Dde&beta=1");
  query.betas = false;
  // The query holds this part already encoded, so the dot must arrive as %2E; encoding it twice
  // would give %252E. While the part is empty, as above, the parameter is left out.
  query.foundMalware = FormEncode("dialer.exe");
  EXPECT_EQ(UpdateRequestUrl(L"http://host/", query).substr(UpdateRequestUrl(L"http://host/", query).find(L"&beta")),
            L"&beta=0&foundmalware=dialer%2Eexe");
}

TEST(UpdateTextsTest, FoundNamesAreInflatedUtf16ReadAsAnsiAndTrimmed) {
  const std::wstring names = L"  C:\\dialer.exe\r\nD:\\other dialer.exe  ";
  std::string compressed(compressBound(names.size() * 2), '\0');
  // compress reads the buffer's capacity from this variable and leaves the real length in it, so
  // the string must be cut to that length before it is used.
  uLongf size = static_cast<uLongf>(compressed.size());
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
                     reinterpret_cast<const Bytef*>(names.data()), names.size() * 2),
            Z_OK);
  compressed.resize(size);
  EXPECT_EQ(FoundMalwareText(compressed), "C:\\dialer.exe\r\nD:\\other dialer.exe");
  EXPECT_EQ(FoundMalwareText("not a zlib stream"), "");
  EXPECT_EQ(FormEncode("a b\\"), L"a+b%5C");
}

TEST(UpdateTextsTest, StoredNoteEscapesLineBreaksQuotesAndDropsBars) {
  EXPECT_EQ(FormatSubmitNote(L"one\r\ntwo \"x\"", L"Name", L"a@b.c"), L"|\"one\\r\\ntwo \\\"x\\\"\"|Name|a@b.c|");
  // Bars part the stored fields, so one typed into a field would shift the fields after it.
  EXPECT_EQ(FormatSubmitNote(L"a|b", L"N|ame", L"e|mail"), L"|\"ab\"|Name|email|");
}

TEST(UpdateTextsTest, LastUpdateForSubmissionAddsTheServerTimeDelta) {
  // Both values are stored between bars: 1000 plus 25 gives 1025. A missing delta counts as zero,
  // but a missing or non-numeric time gives an empty text.
  EXPECT_EQ(LastUpdateForSubmission(L"|1000|", L"|25|"), L"1025");
  EXPECT_EQ(LastUpdateForSubmission(L"|1000|", L""), L"1000");
  EXPECT_EQ(LastUpdateForSubmission(L"|", L"|25|"), L"");
  EXPECT_EQ(LastUpdateForSubmission(L"|x|", L"|25|"), L"");
}

TEST(UpdateTextsTest, WhichQuarantinedFilesMayBeSent) {
  struct Case {
    const wchar_t* name;
    uint32_t submitDate;
    uint32_t size;
    bool submittable;
    bool beforeUpdate;
    bool submittedShown;
  };
  // The size limit is 15 * 1024 * 1024 = 15728640 bytes, and a file of exactly that size is
  // already too large. A submit date other than zero also rules a file out, yet its submitted text
  // still shows.
  const Case cases[] = {
      {L"Heuristic.Dialer", 0, 15728639, true, true, true},
      {L"Heuristic.Dialer", 0, 15728640, false, false, true},
      {L"Heuristic.Dialer", 1000, 10, false, false, true},
      {L"HeuristicDialer", 0, 10, true, false, false},  // before an update the dot is needed
      {L"User", 0, 10, true, true, true},
      {L"Dialer.Company", 0, 10, false, false, false},
  };
  for (const Case& c : cases) {
    QuarantineEntry entry;
    entry.name = c.name;
    entry.submitDate = c.submitDate;
    entry.size = c.size;
    EXPECT_EQ(IsSubmittable(entry), c.submittable) << c.name << " " << c.size;
    EXPECT_EQ(IsSubmittableBeforeUpdate(entry), c.beforeUpdate) << c.name << " " << c.size;
    EXPECT_EQ(!SubmittedText(entry, L"No").empty(), c.submittedShown) << c.name;
  }
  EXPECT_EQ(KindImage(1), 0);
  EXPECT_EQ(KindImage(4), 0);
  EXPECT_EQ(KindImage(9), 1);
  EXPECT_EQ(KindImage(10), -1);
}

}  // namespace
