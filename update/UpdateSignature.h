// The signature an update list must carry before anything it lists is installed: the server serves
// "update.ini.sig" beside "update.ini", an RSA signature (PKCS #1 v1.5) over the SHA-256 digest of
// update.ini's exact bytes, in the byte order openssl writes it (most significant byte first).
// scripts/update-key.sh makes key pairs and signs; the library carries the public key chosen when
// the build was configured. An entry may also carry "sha256" beside "md5"; both must then match.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dw::update {

inline constexpr wchar_t kSignatureSuffix[] = L".sig";

// Whether `signature` is the built-in key's signature of `content`.
bool VerifyUpdateSignature(std::string_view content, std::string_view signature);

// The same with another key (DER SubjectPublicKeyInfo), for tests of the check itself.
bool VerifySignatureWithKey(std::span<const uint8_t> publicKey, std::string_view content, std::string_view signature);

}  // namespace dw::update
