// What the console asks the update server: the address of the update request with its query, the
// names of the dialers found since the last update ("infected.txt", zlib-compressed UTF-16), and the
// address that takes suspect files.
#pragma once

#include <string>

namespace dw::console {

// The update server's base address: field 1 of the setting UpdateServer, else the vendor's.
std::wstring UpdateServerAddress();

struct UpdateQuery {
  std::wstring user;
  std::wstring code;
  std::wstring language;
  bool betas = false;
  std::wstring foundMalware;  // already form-encoded; empty: no part
};
// base + "checkupdatev2/?product=VTDW&user=…&code=…&no=1&version=3.0&l=…&beta=1|0" and the
// found-malware part. User, code and language are form-encoded.
std::wstring UpdateRequestUrl(const std::wstring& base, const UpdateQuery& query);

// The text of a zlib stream as the update request sends it: inflated in blocks of 4096 bytes, each
// block read as UTF-16 and converted to the ANSI code page, trimmed and appended.
std::string FoundMalwareText(const std::string& compressed);
// Reads and deletes "infected.txt" of the program folder (deleted also when it could not be read).
std::string TakeFoundMalware(const std::wstring& programFolder);
// Letters and digits stay, a space becomes "+", every other byte "%XX" in upper-case hexadecimal.
std::wstring FormEncode(const std::string& bytes);

// Where suspect files go: with Corporate "|YES|" field 1 of ServerURL + "?type=submitfiles&", else
// the update server's "submitfiles/".
std::wstring SubmissionAddress();

}  // namespace dw::console
