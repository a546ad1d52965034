// The console's crash report send action against the local HTTP server and the authenticating
// proxy of with_http_server.sh: a report the crash handler left is posted as multipart form data,
// counted as sent only on an answer with "Saved", kept for the next start when sending failed, and
// some other program's "bugreport.txt" is left alone.
#include <gtest/gtest.h>

#include <string>

#include "CrashHandler.h"
#include "CrashReportSender.h"
#include "LocalServer.h"
#include "ProductRegistry.h"
#include "TestProxy.h"
#include "UiTestSupport.h"

namespace {

using dw::console::BugReportOutcome;
using dw::console::OfferBugReport;

// A report written by the crash handler itself, for an exception raised here.
bool WriteCrashHandlerReport(const std::wstring& path) {
  // Nothing is really raised: the record is filled in by hand, and the captured registers give the
  // handler a real call stack to start from.
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(&WriteCrashHandlerReport);
  EXCEPTION_POINTERS pointers{&record, &context};
  return dw::ui::WriteBugReport(path.c_str(), L"vtdialward", pointers);
}

// Gives 0 for a folder that does not exist. Folders are not counted, which also drops the "." and
// ".." entries.
int CountFiles(const std::wstring& folder) {
  int count = 0;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find.Get(), &found));
  return count;
}

// GetTempPathW returns the path with a backslash at its end, so the name is added directly.
std::wstring WorkingFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  return std::wstring(temporary) + L"vtdialward.madExcept";
}

class CrashReportSenderTest : public ::testing::Test {
 protected:
  // Each test starts with the address that accepts uploads; those about failures write another one
  // over it.
  void SetUp() override {
    ASSERT_TRUE(folder_.Created());
    report_ = folder_ / L"bugreport.txt";
    dw::WriteSetting(L"BugReportAddress", L"|" + dwtest::Url(L"/upload") + L"|");
  }

  // The callback takes the place of the question to the user: it notes the text in asked_ and
  // gives the fixed answer. If it is never called, asked_ stays empty, which is how a test sees
  // that nothing was offered.
  BugReportOutcome Offer(bool answer) {
    return OfferBugReport(nullptr, folder_.Path() + L"\\", [this, answer](const std::wstring& question) {
      asked_ = question;
      return answer;
    }, L"Send it?");
  }

  // The server stores uploads under running numbers, so the caller works out the number from the
  // count of files beforehand.
  static std::string Uploaded(int number) {
    return dwtest::ReadBytes(dwtest::Served(L"uploads\\" + std::to_wstring(number)));
  }

  dwtest::ProductKeyScope key_;
  dwtest::TempFolder folder_;
  std::wstring report_;
  std::wstring asked_;
};

TEST_F(CrashReportSenderTest, SentReportReachesTheServerInTheFileFieldAndIsRemoved) {
  ASSERT_TRUE(WriteCrashHandlerReport(report_));
  const std::string bytes = dwtest::ReadBytes(report_);
  // A very short or empty text would be found in almost any upload, and the search for the bytes
  // below would prove nothing.
  ASSERT_GT(bytes.size(), 100u);
  // With three uploads already stored, the new one is expected as file 4. This holds only while
  // nothing else uploads to the same server.
  const int before = CountFiles(dwtest::Served(L"uploads"));

  EXPECT_EQ(Offer(true), BugReportOutcome::Sent);
  EXPECT_EQ(asked_, L"Send it?");
  const std::string stored = Uploaded(before + 1);
  EXPECT_NE(stored.find("name=\"File\"; filename=\"bugreport.txt\""), std::string::npos);
  EXPECT_NE(stored.find(bytes), std::string::npos) << "the report's bytes are posted unchanged";
  EXPECT_FALSE(dwtest::FileExists(report_));
  EXPECT_FALSE(dwtest::FileExists(WorkingFolder())) << "no copy stays in the temporary folder";
}

TEST_F(CrashReportSenderTest, GoesThroughTheProxyWithBasicAuthenticationOfTheConnectionSetting) {
  const dw::update::ProxySettings proxy = dwtest::AuthenticatingTestProxy();
  // Stops before the password and the authentication scheme, so the two attempts below differ in
  // the password alone.
  const std::wstring connection = L"|ID_PROXY|ID_AUTHENTICATION|" + proxy.Host + L"|" + std::to_wstring(proxy.Port) +
                                  L"|" + proxy.User + L"|";
  ASSERT_TRUE(WriteCrashHandlerReport(report_));

  dw::WriteSetting(L"Connection", connection + L"wrong|ID_BASIC|");
  EXPECT_EQ(Offer(true), BugReportOutcome::NotSent);
  EXPECT_TRUE(dwtest::FileExists(report_)) << "a report that was not sent is kept for the next start";

  // No new report is written: the second attempt sends the one the first left behind, which shows
  // that a kept report can still be sent.
  dw::WriteSetting(L"Connection", connection + proxy.Password + L"|ID_BASIC|");
  EXPECT_EQ(Offer(true), BugReportOutcome::Sent);
  EXPECT_FALSE(dwtest::FileExists(report_));
}

TEST_F(CrashReportSenderTest, AnswerWithoutSavedOrNoServerCountsAsNotSent) {
  ASSERT_TRUE(WriteCrashHandlerReport(report_));
  dw::WriteSetting(L"BugReportAddress", L"|" + dwtest::Url(L"/no-such-endpoint") + L"|");
  EXPECT_EQ(Offer(true), BugReportOutcome::NotSent);
  // The same report is used again, so this also relies on the failed attempt above having kept it.
  dw::WriteSetting(L"BugReportAddress", L"|file:///C:/windows/|");
  EXPECT_EQ(Offer(true), BugReportOutcome::NotSent) << "only http and https addresses are posted to";
  EXPECT_TRUE(dwtest::FileExists(report_));
  EXPECT_FALSE(dwtest::FileExists(WorkingFolder()));
}

TEST_F(CrashReportSenderTest, DeclinedReportIsRemovedUnsent) {
  ASSERT_TRUE(WriteCrashHandlerReport(report_));
  // Earlier tests may have left uploads, so the count is compared with this one and not with 0.
  const int before = CountFiles(dwtest::Served(L"uploads"));
  EXPECT_EQ(Offer(false), BugReportOutcome::Declined);
  EXPECT_FALSE(dwtest::FileExists(report_));
  EXPECT_EQ(CountFiles(dwtest::Served(L"uploads")), before);
}

TEST_F(CrashReportSenderTest, AnotherProgramsBugReportIsNeitherOfferedNorTouched) {
  ASSERT_TRUE(dwtest::WriteBytes(report_, "some other program's notes"));
  // The answer would be yes, so only the content of the file can be what keeps it from being sent.
  EXPECT_EQ(Offer(true), BugReportOutcome::NoReport);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(dwtest::ReadBytes(report_), "some other program's notes");
}

// Needs no fixture, as the setting's text is passed in directly and neither registry nor server is
// involved.
TEST(CrashReportProxy, ConnectionSettingGivesTheProxy) {
  struct Case {
    const wchar_t* connection;
    bool use;
    const wchar_t* host;
    uint16_t port;
    bool authenticate;
  };
  // The fields are the proxy switch, the authentication switch, host, port, user, password and
  // scheme. Without the first switch the rest is ignored, even a host and port that are given. A
  // port that is no number or is above 65535, such as 99999, becomes 8080 and is not cut down to
  // 16 bits.
  const Case cases[] = {
      {L"", false, L"", 0, false},
      {L"||ID_AUTHENTICATION|h|81|u|p|ID_BASIC|", false, L"", 0, false},
      {L"|ID_PROXY||proxy.lan|3128|u|p|ID_BASIC|", true, L"proxy.lan", 3128, false},
      {L"|ID_PROXY||proxy.lan|not a port|||ID_BASIC|", true, L"proxy.lan", 8080, false},
      {L"|ID_PROXY||proxy.lan|99999|||ID_BASIC|", true, L"proxy.lan", 8080, false},
      {L"|ID_PROXY|ID_AUTHENTICATION|proxy.lan|8000|user|secret|ID_BASIC|", true, L"proxy.lan", 8000, true},
  };
  for (const Case& c : cases) {
    const dw::update::ProxySettings proxy = dw::console::ProxyOfConnection(c.connection);
    EXPECT_EQ(proxy.Use, c.use) << c.connection;
    EXPECT_EQ(proxy.Host, c.host) << c.connection;
    EXPECT_EQ(proxy.Port, c.port) << c.connection;
    EXPECT_EQ(proxy.Authenticate, c.authenticate) << c.connection;
    // User and password are compared with fixed texts, so a new row with authentication has to use
    // "user" and "secret".
    if (c.authenticate) {
      EXPECT_EQ(proxy.User, L"user");
      EXPECT_EQ(proxy.Password, L"secret");
    }
  }
}

}  // namespace
