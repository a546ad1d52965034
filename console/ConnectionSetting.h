// The setting "Connection" as the proxy dialog edits it: seven bar-delimited fields, the markers
// "ID_PROXY" and "ID_AUTHENTICATION" (empty when off), host, port (as typed), user name, password
// and "ID_BASIC". The update library and the crash report read their proxy from it.
//
// The password is kept protected with the machine's data protection key, in the form the update
// library reveals (its own proxy export stores it so too); a plain password stored by an older
// version reads as it is.
#pragma once

#include <string>

namespace dw::console {

struct ConnectionEntries {
  bool useProxy = false;
  bool authenticate = false;
  std::wstring host;
  std::wstring port;
  std::wstring user;
  std::wstring password;  // plain, only while the dialog holds it
};

enum class ConnectionCheck {
  Complete,
  MissingEntry,     // a ticked option lacks one of its entries
  BarInEntry,       // "|" would split the stored fields
};

// A value that is empty or not bar-delimited reads as all off and empty.
ConnectionEntries ParseConnectionSetting(const std::wstring& value);

ConnectionCheck CheckConnectionEntries(const ConnectionEntries& entries);

// The stored form; empty when the password could not be protected.
std::wstring FormatConnectionSetting(const ConnectionEntries& entries);

}  // namespace dw::console
