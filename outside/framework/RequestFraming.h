// vtframe.dll: a request as the messages that carry it on the control pipe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Protocol.h"

namespace dw::framework {

// The largest message either side sends, in UTF-16 units.
inline constexpr size_t kMaxMessageUnits = 20000;
// Code, part index and part count come before each argument.
inline constexpr size_t kPartHeaderUnits = 3;

// One message per argument: code unit, 1-based index and count as raw units, then the text. A
// request without arguments is one message with an empty text. No value when an argument does not
// fit one message (such a request is never sent in part) or there are more than 65535 arguments.
std::optional<std::vector<std::wstring>> RequestParts(Command code, const std::vector<std::wstring>& arguments);

// The reply the service gives to every part but the last.
inline constexpr wchar_t kPartAccepted[] = L"Ok";
// The reply to a role name when the service took the pipe.
inline constexpr wchar_t kPipeAccepted[] = L"Connected";

}  // namespace dw::framework
