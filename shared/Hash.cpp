// File and memory digests through CryptoAPI; see Hash.h.
#include "Hash.h"

#include "Handle.h"

namespace dw {
namespace {

// Hashes [data, data+size) with the algorithm; false when the provider refuses any step.
bool HashBytes(ALG_ID algorithm, const void* data, size_t size, uint8_t* out, DWORD outSize) {
  ScopedCryptProvider provider;
  // SHA-256 needs the AES provider; the others are in every provider.
  const DWORD type = algorithm == CALG_SHA_256 ? PROV_RSA_AES : PROV_RSA_FULL;
  if (!CryptAcquireContextW(provider.Receive(), nullptr, nullptr, type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  // Declared after the provider so that it is destroyed first: a hash object must go before the
  // context it was created in.
  ScopedCryptHash hash;
  if (!CryptCreateHash(provider.Get(), algorithm, 0, 0, hash.Receive())) return false;

  // CryptHashData takes a 32-bit length: feed large inputs in slices.
  const auto* bytes = static_cast<const BYTE*>(data);
  // 64 MiB per call, so a 150 MiB input goes in as 64, 64 and 22. A size of 0 skips the loop and
  // yields the algorithm's regular digest of empty input, not zeros.
  constexpr size_t kSlice = 64u << 20;
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < kSlice ? size : kSlice);
    if (!CryptHashData(hash.Get(), bytes, chunk, 0)) return false;
    bytes += chunk;
    size -= chunk;
  }
  DWORD length = outSize;
  // The provider writes the real digest length back, so an algorithm paired with a digest type of
  // another size counts as a failure.
  return CryptGetHashParam(hash.Get(), HP_HASHVAL, out, &length, 0) && length == outSize;
}

template <typename Digest>
Digest DigestOfBytes(ALG_ID algorithm, const void* data, size_t size) {
  Digest digest{};
  // The fill clears whatever a failed call may have left in the buffer, so callers get a full
  // digest or all zeros.
  if (!HashBytes(algorithm, data, size, digest.data(), static_cast<DWORD>(digest.size()))) digest.fill(0);
  return digest;
}

template <typename Digest>
Digest DigestOfFile(ALG_ID algorithm, const std::wstring& path) {
  Digest digest{};
  // Sharing for writing lets a file be hashed while another program holds it open for writing.
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return digest;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return digest;
  // Matters where size_t has 32 bits: the cast below would cut a file of 4 GiB or more to a wrong
  // length.
  if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) return digest;

  // An empty file cannot be mapped; that case returned above with the zero digest.
  ScopedHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return digest;
  // Maps the whole file at once, so a file too large for the free address space ends with the zero
  // digest.
  ScopedMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return digest;
  return DigestOfBytes<Digest>(algorithm, view.Get(), static_cast<size_t>(size.QuadPart));
}

}  // namespace

Md5Digest FileMd5(const std::wstring& path) { return DigestOfFile<Md5Digest>(CALG_MD5, path); }
Sha1Digest FileSha1(const std::wstring& path) { return DigestOfFile<Sha1Digest>(CALG_SHA1, path); }
Sha256Digest FileSha256(const std::wstring& path) { return DigestOfFile<Sha256Digest>(CALG_SHA_256, path); }

Md5Digest BytesMd5(const void* data, size_t size) { return DigestOfBytes<Md5Digest>(CALG_MD5, data, size); }
Sha1Digest BytesSha1(const void* data, size_t size) { return DigestOfBytes<Sha1Digest>(CALG_SHA1, data, size); }

std::wstring DigestText(const uint8_t* bytes, size_t size) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first: the byte 0x3F becomes "3" and then "F".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Compare with upper-case text, since the digits A to F are never written in lower case.
std::wstring FileMd5Text(const std::wstring& path) { return DigestText(FileMd5(path)); }
std::wstring FileSha1Text(const std::wstring& path) { return DigestText(FileSha1(path)); }
std::wstring FileSha256Text(const std::wstring& path) { return DigestText(FileSha256(path)); }

}  // namespace dw
