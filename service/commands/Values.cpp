// Argument and reply encodings of the command protocol; see Values.h.
#include "Values.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>

namespace dw::service {
namespace {

// Turns request texts into numbers, booleans and positional arguments, and results into reply
// texts. ParseBoolean falls back on ParseInteger, and input that fits no form throws CommandError
// instead of yielding a default.
bool EqualsNoCase(const std::wstring& text, const wchar_t* word) { return _wcsicmp(text.c_str(), word) == 0; }

}  // namespace

int64_t ParseInteger(const std::wstring& text) {
  std::wstring digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == L'-' || digits[0] == L'+')) {
    negative = digits[0] == L'-';
    digits.erase(0, 1);
  }
  int base = 10;
  if (!digits.empty() && digits[0] == L'$') {
    base = 16;
    digits.erase(0, 1);
  }
  // wcstoull would itself skip blanks and accept a second sign, so the first character must be a
  // digit: "--5" and "$ 1F" are refused here.
  if (digits.empty() || !std::iswxdigit(digits[0]) || (base == 10 && !std::iswdigit(digits[0]))) {
    throw CommandError("not a number");
  }
  errno = 0;
  wchar_t* end = nullptr;
  const unsigned long long magnitude = wcstoull(digits.c_str(), &end, base);
  // errno reports a magnitude over 64 bits, and *end a trailing character such as the x in "12x".
  // The full unsigned range passes, so 18446744073709551615 comes back as -1.
  if (errno != 0 || !end || *end != 0) throw CommandError("not a number");
  // Negated as an unsigned number: the smallest 64-bit integer has no positive counterpart.
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

bool ParseBoolean(const std::wstring& text) {
  if (EqualsNoCase(text, L"True")) return true;
  if (EqualsNoCase(text, L"False")) return false;
  return ParseInteger(text) != 0;
}

const std::wstring& Argument(const std::vector<std::wstring>& arguments, size_t position) {
  // Position 0 is refused too, since position - 1 would wrap round to a huge index.
  if (position == 0 || position > arguments.size()) throw CommandError("missing argument");
  return arguments[position - 1];
}

std::wstring BoolReply(bool value) { return value ? L"-1" : L"0"; }
std::wstring SignedReply(int32_t value) { return std::to_wstring(value); }
std::wstring UnsignedReply(uint32_t value) { return std::to_wstring(value); }
std::wstring Int64Reply(int64_t value) { return std::to_wstring(value); }

}  // namespace dw::service
