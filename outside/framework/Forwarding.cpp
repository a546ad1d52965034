// vtframe.dll: forwarded calls; see Forwarding.h.
#include "Forwarding.h"

#include <windows.h>

#include "CallerText.h"
#include "ServiceClient.h"
#include "WireValues.h"

namespace dw::framework {

// Each function here sends one request through the shared ServiceClient and turns the optional
// reply into the result form of an export. The numeric and boolean forms can fail twice, by a
// missing reply or by one that does not parse, and both cases end in the same failure value. The
// text forms turn a missing reply into empty text, so their callers cannot tell it from an empty
// answer.
int32_t SignedCall(Command code, const Arguments& arguments, int32_t failure) {
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  if (!reply) return failure;
  return SignedReply(*reply).value_or(failure);
}

uint32_t UnsignedCall(Command code, const Arguments& arguments, uint32_t failure) {
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  if (!reply) return failure;
  return UnsignedReply(*reply).value_or(failure);
}

int32_t BooleanCall(Command code, const Arguments& arguments) {
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  return reply && BooleanReply(*reply).value_or(false) ? TRUE : FALSE;
}

wchar_t* FreedTextCall(Command code, const Arguments& arguments) {
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  return NewCallerText(reply ? *reply : std::wstring());
}

const wchar_t* ThreadTextCall(Command code, const Arguments& arguments) {
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  return ThreadText(reply ? *reply : std::wstring());
}

bool CarriedCall(Command code, const Arguments& arguments) {
  return ServiceClient::Instance().Request(code, arguments).has_value();
}

int32_t NameCall(Command code, const Arguments& arguments, char* buffer) {
  // Cleared before the request, so the buffer holds an empty string on each path that returns
  // FALSE.
  if (buffer) buffer[0] = 0;
  const auto reply = ServiceClient::Instance().Request(code, arguments);
  if (!reply || reply->empty()) return FALSE;
  if (buffer) {
    const int written = WideCharToMultiByte(CP_ACP, 0, reply->c_str(), static_cast<int>(reply->size()), buffer,
                                            static_cast<int>(kNameBufferBytes - 1), nullptr, nullptr);
    // A name too long for the buffer is cut to what fits.
    buffer[written > 0 ? written : 0] = 0;
    // The conversion returns 0, not a partial count, when the output does not fit, so the name is
    // converted again into a string with four bytes per unit.
    if (written == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      std::string whole(reply->size() * 4 + 1, '\0');
      const int length = WideCharToMultiByte(CP_ACP, 0, reply->c_str(), static_cast<int>(reply->size()), whole.data(),
                                             static_cast<int>(whole.size()), nullptr, nullptr);
      // A name of 300 single-byte characters gives length 300 and kept 255, which leaves
      // buffer[255] for the terminator.
      const size_t kept = std::min<size_t>(length > 0 ? length : 0, kNameBufferBytes - 1);
      memcpy(buffer, whole.data(), kept);
      buffer[kept] = 0;
    }
  }
  return TRUE;
}

}  // namespace dw::framework
