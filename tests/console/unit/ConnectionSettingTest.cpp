// The setting "Connection" as the proxy dialog reads and stores it, checked against the update
// library's own reading of it (its proxy comes from what the dialog stores).
#include "ConnectionSetting.h"

#include <gtest/gtest.h>

#include "ConnectionValue.h"

namespace {

using namespace dw::console;

// The stored order is proxy option, authentication option, host, port, user, password and
// ID_BASIC, each closed by a bar. An option that is off leaves its field empty but keeps its bar,
// so the later fields never move.
TEST(ConnectionSettingTest, StoresSevenFieldsWithThePasswordProtected) {
  struct Case {
    ConnectionEntries entries;
    const wchar_t* expected;  // nullptr: a password is stored, checked through the update library
  };
  // The port "eighty" shows that formatting does not check for digits. The last password holds a
  // non-ASCII letter and a bar, and both must survive the protection. Its protected form is not
  // spelled out here, so that row is checked by reading it back.
  const Case cases[] = {
      {{false, false, L"", L"", L"", L""}, L"|||||||ID_BASIC|"},
      {{false, false, L"proxy.lan", L"8080", L"bob", L""}, L"|||proxy.lan|8080|bob||ID_BASIC|"},
      {{true, false, L"proxy.lan", L"eighty", L"", L""}, L"|ID_PROXY||proxy.lan|eighty|||ID_BASIC|"},
      {{true, true, L"10.0.0.1", L"3128", L"alice", L"s3cr\u00e9t|x"}, nullptr},
  };
  for (const Case& c : cases) {
    const std::wstring stored = FormatConnectionSetting(c.entries);
    if (c.expected) {
      EXPECT_EQ(stored, c.expected);
    }
    EXPECT_EQ(stored.find(L"s3cr"), std::wstring::npos) << "the password is stored readable";
    // The update library parses the same text with its own code, so a change of the format on one
    // side alone fails here. The port is not compared with that library but through the dialog's
    // own parser below.
    const dw::update::ConnectionValue peer = dw::update::ParseConnection(stored);
    EXPECT_EQ(peer.UseProxy, c.entries.useProxy);
    EXPECT_EQ(peer.Authenticate, c.entries.authenticate);
    EXPECT_EQ(peer.Host, c.entries.host);
    EXPECT_EQ(peer.User, c.entries.user);
    EXPECT_EQ(peer.Password, c.entries.password);
    const ConnectionEntries read = ParseConnectionSetting(stored);
    EXPECT_EQ(read.port, c.entries.port);
    EXPECT_EQ(read.password, c.entries.password);
  }
}

TEST(ConnectionSettingTest, ReadsForeignValuesAsEmptyAndPlainPasswordsAsTheyAre) {
  // A value without the full set of fields is dropped as a whole. The third one names both options
  // and a host, yet nothing of it may be taken over.
  for (const wchar_t* foreign : {L"", L"proxy.lan:8080", L"|ID_PROXY|ID_AUTHENTICATION|h|1"}) {
    const ConnectionEntries read = ParseConnectionSetting(foreign);
    EXPECT_FALSE(read.useProxy || read.authenticate) << foreign;
    EXPECT_TRUE(read.host.empty() && read.port.empty() && read.user.empty() && read.password.empty()) << foreign;
  }
  // With all seven fields present, a password that was stored unprotected is returned unchanged.
  const ConnectionEntries plain = ParseConnectionSetting(L"|ID_PROXY|ID_AUTHENTICATION|h|81|u|older|ID_BASIC|");
  EXPECT_TRUE(plain.useProxy && plain.authenticate);
  EXPECT_EQ(plain.host + L"/" + plain.port + L"/" + plain.user + L"/" + plain.password, L"h/81/u/older");
}

TEST(ConnectionSettingTest, RefusesMissingEntriesOfTickedOptionsAndBarsInStoredFields) {
  struct Case {
    ConnectionEntries entries;
    ConnectionCheck expected;
  };
  // The proxy option needs host and port, and authentication needs user and password as well, but
  // only while the proxy option is on. A bar is refused in host, port and user even with the
  // options off, because these are stored as typed and "8|0" would push every later field one
  // place on.
  const Case cases[] = {
      {{false, false, L"", L"", L"", L""}, ConnectionCheck::Complete},
      {{false, true, L"", L"", L"", L""}, ConnectionCheck::Complete},  // options off: entries are not needed
      {{true, false, L"h", L"", L"", L""}, ConnectionCheck::MissingEntry},
      {{true, false, L"", L"80", L"", L""}, ConnectionCheck::MissingEntry},
      {{true, false, L"h", L"80", L"", L""}, ConnectionCheck::Complete},
      {{true, true, L"h", L"80", L"", L"p"}, ConnectionCheck::MissingEntry},
      {{true, true, L"h", L"80", L"u", L""}, ConnectionCheck::MissingEntry},
      {{true, true, L"h", L"80", L"u", L"p"}, ConnectionCheck::Complete},
      {{true, false, L"h|x", L"80", L"", L""}, ConnectionCheck::BarInEntry},
      {{false, false, L"", L"8|0", L"", L""}, ConnectionCheck::BarInEntry},
      {{true, true, L"h", L"80", L"u|v", L"p"}, ConnectionCheck::BarInEntry},
      {{true, true, L"h", L"80", L"u", L"p|q"}, ConnectionCheck::Complete},  // stored protected
  };
  // The entries have no printable form, so the row's index identifies a failing case.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(CheckConnectionEntries(cases[i].entries), cases[i].expected) << "case " << i;
  }
}

}  // namespace
