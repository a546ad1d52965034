// The signature data of this library, shared by every caller and every scan: where it is read
// from, and the loaded database, replaced as a whole by a reload while scans keep the one they
// started with.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "SignatureDatabase.h"

namespace dw::engine {

class SignatureStore {
 public:
  static SignatureStore& Instance();

  // The folder that holds "Signatures\"; false (and unchanged) when it does not exist.
  bool SetDatabaseFolder(const std::wstring& folder);
  std::wstring DatabaseFolder() const;
  // An extra signature file read with the folder's files; false (and unchanged) when missing.
  bool SetParserFile(const std::wstring& path);

  // Reads the signature files again; the number of pattern signatures now loaded, or -1 when the
  // data was turned away, which leaves the data loaded before in place (none: an empty set).
  int32_t Load();
  // Pattern signatures loaded; 0 before the first load.
  uint32_t Count() const;
  // Reads the false positives again (with the rest of the data); their number, -1 as for Load.
  int32_t ReloadFalsePositives();
  // The loaded database; loads it first when nothing has been loaded yet.
  std::shared_ptr<const SignatureDatabase> Current();

 private:
  SignatureStore();

  mutable std::mutex lock_;
  std::wstring folder_;
  std::wstring parserFile_;
  std::shared_ptr<const SignatureDatabase> database_;
};

}  // namespace dw::engine
