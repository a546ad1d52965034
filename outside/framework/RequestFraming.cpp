// vtframe.dll: request messages; see RequestFraming.h.
#include "RequestFraming.h"

#include "WireValues.h"

namespace dw::framework {

std::optional<std::vector<std::wstring>> RequestParts(Command code, const std::vector<std::wstring>& arguments) {
  const size_t count = arguments.empty() ? 1 : arguments.size();
  // Index and count each travel in one 16-bit unit, so 65535 is the highest either can carry.
  if (count > 0xFFFF) return std::nullopt;
  std::vector<std::wstring> parts;
  parts.reserve(count);
  for (size_t index = 1; index <= count; ++index) {
    const std::wstring empty;
    const std::wstring& text = arguments.empty() ? empty : arguments[index - 1];
    // A text may hold at most 20000 - 3 = 19997 units. Since the whole list is built before
    // anything is sent, a late argument that is too long still stops the entire request.
    if (text.size() > kMaxMessageUnits - kPartHeaderUnits) return std::nullopt;
    std::wstring part;
    part.reserve(kPartHeaderUnits + text.size());
    part += UnitFromByte(static_cast<uint8_t>(code));
    part += static_cast<wchar_t>(index);
    part += static_cast<wchar_t>(count);
    part += text;
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace dw::framework
