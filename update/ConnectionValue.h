// The stored setting "Connection": "|ID_PROXY|ID_AUTHENTICATION|host|port|user|password|ID_BASIC|",
// each marker field empty when its option is off. The update worker and the console's crash report
// read their proxy from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dw::update {

struct ConnectionValue {
  bool UseProxy = false;        // the value holds "|ID_PROXY|"
  bool Authenticate = false;    // the value holds "|ID_AUTHENTICATION|"
  std::wstring Host;            // field 3
  std::optional<uint16_t> Port; // field 4, when it is a port number
  std::wstring User;            // field 5
  std::wstring Password;        // field 6, revealed when it is stored protected
};

ConnectionValue ParseConnection(const std::wstring& value);

}  // namespace dw::update
