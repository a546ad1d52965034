// Putting requests together from the parts on the control pipe; see RequestParts.h.
#include "RequestParts.h"

#include <windows.h>

#include "Values.h"

namespace dw::service {

std::optional<RequestPart> ParseRequestPart(const std::wstring& message) {
  if (message.size() < 3) return std::nullopt;
  RequestPart part;
  // The code travels as the UTF-16 form of one ANSI byte; converting back gives the byte.
  char bytes[4] = {};
  const int length = WideCharToMultiByte(CP_ACP, 0, message.data(), 1, bytes, sizeof(bytes), nullptr, nullptr);
  part.Code = length > 0 ? static_cast<uint8_t>(bytes[0]) : static_cast<uint8_t>(message[0]);
  part.Index = static_cast<uint16_t>(message[1]);
  part.Count = static_cast<uint16_t>(message[2]);
  part.Text = message.substr(3);
  return part;
}

TRequestAssembler::Step TRequestAssembler::Add(const RequestPart& part) {
  if (part.Count > kMaxRequestParts) throw CommandError("too many parts in one request");
  if (part.Index > part.Count) return Step::Ignored;
  // Index and count 0 is a request without arguments, like 1 of 1 with an empty text.
  const size_t index = part.Index == 0 ? 1 : part.Index;
  arguments_.resize(index);
  arguments_[index - 1] = part.Text;
  if (part.Count == 0) arguments_.clear();
  return part.Index < part.Count ? Step::Partial : Step::Complete;
}

}  // namespace dw::service
