// MD5, SHA-1 and SHA-256 digests of whole files, through CryptoAPI over a read-only mapping.
//
// A file that cannot be opened or mapped (a missing or an empty file) yields an all-zero digest,
// so its text is all "0" digits; callers compare texts and never see an error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dw {

using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Md5Digest FileMd5(const std::wstring& path);
Sha1Digest FileSha1(const std::wstring& path);
Sha256Digest FileSha256(const std::wstring& path);

// Digests of bytes in memory (the same providers as for files).
Md5Digest BytesMd5(const void* data, size_t size);
Sha1Digest BytesSha1(const void* data, size_t size);

// Upper-case hexadecimal, two digits per byte in byte order.
std::wstring DigestText(const uint8_t* bytes, size_t size);
template <size_t N>
std::wstring DigestText(const std::array<uint8_t, N>& digest) {
  return DigestText(digest.data(), N);
}

std::wstring FileMd5Text(const std::wstring& path);
std::wstring FileSha1Text(const std::wstring& path);
std::wstring FileSha256Text(const std::wstring& path);

}  // namespace dw
