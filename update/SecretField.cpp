// Secret settings fields under the machine's data protection key; see SecretField.h.
#include "SecretField.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace dw::update {
namespace {

// Turns a secret text into a form that can be stored, and back. ProtectSecret encrypts the text's
// bytes, writes them in base64 and puts a prefix in front; RevealSecret goes by that prefix to
// tell protected text from plain and undoes the steps in reverse. Neither reports an error: a
// failed step gives an empty text, which callers compare with their input.
constexpr wchar_t kPrefix[] = L"dpapi:";
// The array counts its terminator: 7 units, less 1, gives the 6 to compare and cut off.
constexpr size_t kPrefixLength = sizeof(kPrefix) / sizeof(wchar_t) - 1;
constexpr size_t kMaxStoredChars = 64 * 1024;  // a stored field is outside input

// Releases what the protection functions allocate.
struct LocalBlob {
  // Zeroed, so that the destructor has nothing to release when the call that fills it fails.
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData) LocalFree(blob.pbData);
  }
};

}  // namespace

std::wstring ProtectSecret(const std::wstring& plain) {
  if (plain.empty()) return plain;
  // The length is in bytes without a terminator, so RevealSecret has to take the length from the
  // blob as well.
  DATA_BLOB in{static_cast<DWORD>(plain.size() * sizeof(wchar_t)),
               reinterpret_cast<BYTE*>(const_cast<wchar_t*>(plain.data()))};
  LocalBlob out;
  if (!CryptProtectData(&in, L"DialWard", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return {};  // never stored plain: the field is left empty instead
  }
  DWORD chars = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringW(out.blob.pbData, out.blob.cbData, flags, nullptr, &chars)) return {};
  std::wstring text(chars, L'\0');
  if (!CryptBinaryToStringW(out.blob.pbData, out.blob.cbData, flags, text.data(), &chars)) return {};
  // The first call counted the terminator, the second sets chars without it; the resize drops the
  // extra unit.
  text.resize(chars);
  return kPrefix + text;
}

std::wstring RevealSecret(const std::wstring& stored) {
  if (stored.compare(0, kPrefixLength, kPrefix) != 0) return stored;
  if (stored.size() > kMaxStoredChars) return {};
  const std::wstring text = stored.substr(kPrefixLength);
  DWORD bytes = 0;
  if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &bytes,
                            nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> data(bytes);
  if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, data.data(), &bytes,
                            nullptr, nullptr)) {
    return {};
  }
  // Uses bytes as the second call left it, which is the decoded length.
  DATA_BLOB in{bytes, data.data()};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(out.blob.pbData), out.blob.cbData / sizeof(wchar_t));
}

}  // namespace dw::update
