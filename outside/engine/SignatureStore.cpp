// The library's one set of signature data, shared by every scan; see SignatureStore.h.
#include "SignatureStore.h"

#include <windows.h>

#include "FileSystem.h"

namespace dw::engine {
namespace {


}  // namespace

SignatureStore& SignatureStore::Instance() {
  static SignatureStore store;
  return store;
}

// Until a caller says otherwise, the data lies beside the library.
SignatureStore::SignatureStore() : folder_(LinkedModuleFolder()) {}

bool SignatureStore::SetDatabaseFolder(const std::wstring& folder) {
  if (folder.empty() || !IsExistingFolder(folder)) return false;
  std::lock_guard guard(lock_);
  folder_ = folder;
  return true;
}

std::wstring SignatureStore::DatabaseFolder() const {
  std::lock_guard guard(lock_);
  return folder_;
}

bool SignatureStore::SetParserFile(const std::wstring& path) {
  if (path.empty() || !IsExistingFile(path)) return false;
  std::lock_guard guard(lock_);
  parserFile_ = path;
  return true;
}

int32_t SignatureStore::Load() {
  std::wstring folder;
  std::wstring parserFile;
  {
    std::lock_guard guard(lock_);
    folder = folder_;
    parserFile = parserFile_;
  }
  // Read outside the lock: scans and counts go on with the old data meanwhile.
  auto loaded = SignatureDatabase::Load(folder, parserFile);
  std::lock_guard guard(lock_);
  if (!loaded) {
    // Scans always have data to look at, though it may hold nothing.
    if (!database_) database_ = std::make_shared<const SignatureDatabase>();
    return -1;
  }
  database_ = std::make_shared<const SignatureDatabase>(std::move(*loaded));
  return static_cast<int32_t>(database_->Count());
}

uint32_t SignatureStore::Count() const {
  std::lock_guard guard(lock_);
  return database_ ? static_cast<uint32_t>(database_->Count()) : 0;
}

int32_t SignatureStore::ReloadFalsePositives() {
  if (Load() < 0) return -1;
  std::lock_guard guard(lock_);
  return static_cast<int32_t>(database_->FalsePositiveCount());
}

std::shared_ptr<const SignatureDatabase> SignatureStore::Current() {
  {
    std::lock_guard guard(lock_);
    if (database_) return database_;
  }
  Load();
  std::lock_guard guard(lock_);
  return database_;
}

}  // namespace dw::engine
