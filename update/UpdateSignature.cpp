// Checking an update list's signature through CryptoAPI; see UpdateSignature.h.
#include "UpdateSignature.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>

#include "UpdatePublicKey.h"

namespace dw::update {
namespace {

// RSA signatures are at most this long (a 16384-bit key); anything longer is no signature.
constexpr size_t kMaxSignatureBytes = 2048;

// Owns a provider context without a key container, enough for checking with a public key.
// PROV_RSA_AES is asked for because the older PROV_RSA_FULL type has no SHA-256. A failure leaves
// the handle 0, which the caller must test. Copies are forbidden, as two owners would release the
// same handle twice.
class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) handle_ = 0;
  }
  ~Provider() {
    if (handle_) CryptReleaseContext(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV Get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

class Key {
 public:
  Key(HCRYPTPROV provider, std::span<const uint8_t> der) {
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), static_cast<DWORD>(der.size()),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
      return;
    }
    if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, &handle_)) handle_ = 0;
    // CRYPT_DECODE_ALLOC_FLAG made the decoder allocate info, so it is freed here whether or not
    // the import worked; the key handle does not refer to it.
    LocalFree(info);
  }
  ~Key() {
    if (handle_) CryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HCRYPTKEY Get() const { return handle_; }

 private:
  HCRYPTKEY handle_ = 0;
};

class Hash {
 public:
  explicit Hash(HCRYPTPROV provider) {
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &handle_)) handle_ = 0;
  }
  ~Hash() {
    if (handle_) CryptDestroyHash(handle_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  HCRYPTHASH Get() const { return handle_; }

 private:
  HCRYPTHASH handle_ = 0;
};

}  // namespace

bool VerifySignatureWithKey(std::span<const uint8_t> publicKey, std::string_view content, std::string_view signature) {
  // CryptHashData takes a 32-bit length, so longer content would be cut short by the cast and only
  // part of it would be hashed.
  if (signature.empty() || signature.size() > kMaxSignatureBytes || content.size() > 0xFFFFFFFFu) return false;
  // Declared before key and hash and so destroyed after them, as both belong to this context.
  const Provider provider;
  if (!provider.Get()) return false;
  const Key key(provider.Get(), publicKey);
  const Hash hash(provider.Get());
  if (!key.Get() || !hash.Get()) return false;
  if (!CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(content.data()), static_cast<DWORD>(content.size()), 0)) {
    return false;
  }
  // CryptoAPI reads signatures least significant byte first.
  std::string reversed(signature.rbegin(), signature.rend());
  // With flags 0 this checks PKCS #1 v1.5 padding. It also finishes the hash, so the object cannot
  // take more data afterwards.
  return CryptVerifySignatureW(hash.Get(), reinterpret_cast<const BYTE*>(reversed.data()),
                               static_cast<DWORD>(reversed.size()), key.Get(), nullptr, 0) != FALSE;
}

bool VerifyUpdateSignature(std::string_view content, std::string_view signature) {
  return VerifySignatureWithKey(kUpdatePublicKey, content, signature);
}

}  // namespace dw::update
