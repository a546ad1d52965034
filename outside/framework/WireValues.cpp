// vtframe.dll: values on the service's pipe; see WireValues.h.
#include "WireValues.h"

#include <windows.h>

#include <limits>

namespace dw::framework {

// Converts code bytes to UTF-16 units and back, and numbers and booleans to decimal text and back.
// The byte conversions go through the ANSI code page first and fall back to the bare value, so
// with code page 1252 the byte 0x80 becomes U+20AC and returns as 0x80. The typed reply readers
// all rest on one 64-bit parser and add their own range or sign checks.
wchar_t UnitFromByte(uint8_t byte) {
  const char ansi = static_cast<char>(byte);
  wchar_t unit = 0;
  if (byte != 0 && MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &unit, 1) == 1) return unit;
  // A byte the code page does not map travels as itself, which the service maps back the same way.
  return static_cast<wchar_t>(byte);
}

uint8_t ByteFromUnit(wchar_t unit) {
  char ansi[4] = {};
  BOOL lossy = FALSE;
  // One unit may need several bytes, hence the larger buffer, of which only the first byte is
  // used. A lossy result is refused because it would be the code page's substitute character.
  if (unit != 0 && WideCharToMultiByte(CP_ACP, 0, &unit, 1, ansi, sizeof ansi, nullptr, &lossy) >= 1 && !lossy) {
    return static_cast<uint8_t>(ansi[0]);
  }
  return static_cast<uint8_t>(unit & 0xFF);
}

std::wstring DecimalText(int64_t value) { return std::to_wstring(value); }

std::wstring BooleanText(bool value) { return value ? L"-1" : L"0"; }

std::optional<int64_t> Integer64(std::wstring_view text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
  // Nineteen digits always fit in 64 unsigned bits, so the loop cannot overflow; leading zeros
  // count towards the nineteen.
  if (at == text.size() || text.size() - at > 19) return std::nullopt;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - L'0');
  }
  // The negative side reaches one further, to -9223372036854775808. Negating as unsigned below
  // avoids signed overflow for that value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<int32_t> SignedReply(std::wstring_view reply) {
  const auto value = Integer64(reply);
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

std::optional<uint32_t> UnsignedReply(std::wstring_view reply) {
  // Refuses "+5" and "-0" too, which the range test alone would let through.
  if (!reply.empty() && (reply.front() == L'-' || reply.front() == L'+')) return std::nullopt;
  const auto value = Integer64(reply);
  if (!value || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<bool> BooleanReply(std::wstring_view reply) {
  const auto value = Integer64(reply);
  if (!value) return std::nullopt;
  return *value != 0;
}

}  // namespace dw::framework
