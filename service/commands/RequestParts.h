// Requests on the control pipe: each message is one part of a request, carrying the command code,
// the part's index and the part count, then the text of one argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dw::service {

struct RequestPart {
  uint8_t Code = 0;
  uint16_t Index = 0;
  uint16_t Count = 0;
  std::wstring Text;
};

// The parts of a message; none for a message too short to hold code, index and count.
std::optional<RequestPart> ParseRequestPart(const std::wstring& message);

// Most parts one request may have: the longest command takes 8 arguments. With the pipe's message
// limit this also bounds a request's size (16 parts of 20000 code units).
inline constexpr uint16_t kMaxRequestParts = 16;

// The request in progress. A part stores its text at its index (the list then has that many
// arguments); the request is complete when the index reaches the count. A part that announces
// more than kMaxRequestParts parts throws CommandError: the client sending it is ended.
class TRequestAssembler {
 public:
  enum class Step { Ignored, Partial, Complete };
  Step Add(const RequestPart& part);
  const std::vector<std::wstring>& Arguments() const { return arguments_; }

 private:
  std::vector<std::wstring> arguments_;
};

}  // namespace dw::service
