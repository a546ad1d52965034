// vtframe.dll: how values look on the service's pipe. Code bytes travel as the UTF-16 form of the
// byte in the system ANSI code page; numbers and booleans as decimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dw::framework {

// The UTF-16 unit that stands for a code byte, and back.
wchar_t UnitFromByte(uint8_t byte);
uint8_t ByteFromUnit(wchar_t unit);

// Argument texts.
std::wstring DecimalText(int64_t value);
// The suite's boolean form: "-1" for true, "0" for false.
std::wstring BooleanText(bool value);

// Replies. Each is strict: anything but the expected decimal form gives no value.
std::optional<int32_t> SignedReply(std::wstring_view reply);
std::optional<uint32_t> UnsignedReply(std::wstring_view reply);
// "-1" and "0"; another number is true as well, since only zero means false.
std::optional<bool> BooleanReply(std::wstring_view reply);
// Any decimal number in 64 bits with an optional sign.
std::optional<int64_t> Integer64(std::wstring_view text);

}  // namespace dw::framework
