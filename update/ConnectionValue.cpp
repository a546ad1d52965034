// The stored setting "Connection"; see ConnectionValue.h.
#include "ConnectionValue.h"

#include <cwchar>
#include <vector>

#include "BehaviorEvents.h"
#include "SecretField.h"

namespace dw::update {

// Splits the stored value into at most seven fields and picks host, port, user and password by
// position, so empty marker fields must keep their places; absent fields come out empty.
ConnectionValue ParseConnection(const std::wstring& value) {
  ConnectionValue connection;
  connection.UseProxy = value.find(L"|ID_PROXY|") != std::wstring::npos;
  connection.Authenticate = value.find(L"|ID_AUTHENTICATION|") != std::wstring::npos;
  std::vector<std::wstring> fields;
  for (std::wstring rest = value; !rest.empty() && fields.size() < 7;) fields.push_back(NextField(rest));
  const auto field = [&](size_t n) { return n < fields.size() ? fields[n] : std::wstring(); };
  connection.Host = field(2);
  const std::wstring port = field(3);
  wchar_t* end = nullptr;
  const unsigned long number = wcstoul(port.c_str(), &end, 10);
  // The digit test rejects signs and leading blanks that wcstoul accepts. "8080" is stored; "-1",
  // "80x" and "70000" leave Port without a value.
  if (!port.empty() && port[0] >= L'0' && port[0] <= L'9' && *end == 0 && number <= 65535) {
    connection.Port = static_cast<uint16_t>(number);
  }
  connection.User = field(4);
  connection.Password = RevealSecret(field(5));
  return connection;
}

}  // namespace dw::update
