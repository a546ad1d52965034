// vtframe.dll: the messages the service sends on the message pipe, taken apart. They come from
// another process, so every field is checked before a handler sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Protocol.h"

namespace dw::framework {

struct ServiceMessage {
  ServiceMessageCode code{};
  // Engine message and infection type, update code, behaviour id or files-monitor event id.
  uint8_t type = 0;
  // Dialer kind of an infection.
  uint8_t kind = 0;
  // Process id of a behaviour question.
  uint32_t processId = 0;
  // Engine message text, infected object, update text, program or file path.
  std::wstring text;
  // Detection name of an infection.
  std::wstring name;
};

// No value for a message of an unknown code or one whose fields are not as that code has them.
std::optional<ServiceMessage> ParseServiceMessage(std::wstring_view units);

}  // namespace dw::framework
