// Argument and reply encodings of the command protocol. A malformed argument throws
// CommandError, which ends the client's handler without a reply.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dw::service {

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal with an optional sign, or hexadecimal after "$".
int64_t ParseInteger(const std::wstring& text);
// "0" false, any other number true; "True" and "False" in any letter case.
bool ParseBoolean(const std::wstring& text);

// The argument at a 1-based position; CommandError when the request has fewer.
const std::wstring& Argument(const std::vector<std::wstring>& arguments, size_t position);

std::wstring BoolReply(bool value);                 // "-1" / "0"
std::wstring SignedReply(int32_t value);
std::wstring UnsignedReply(uint32_t value);
std::wstring Int64Reply(int64_t value);

}  // namespace dw::service
