// The update library's settings: scrambled bar-delimited values below its registry key under
// HKEY_LOCAL_MACHINE (or, on a portable installation, in its configuration file), and the plain
// "Language" value.
#pragma once

#include <mutex>
#include <string>

#include "ConfigIni.h"

namespace dw::update {

inline constexpr wchar_t kDefaultRegistryKey[] = L"\\Software\\Tessaly Software\\Vantrel";

// The keys below the registry key that hold scrambled values.
enum class Store { Settings, News, Versions, Policies };

class TSettingsStore {
 public:
  // `config` is the installation's configuration file; it outlives the store.
  explicit TSettingsStore(TConfigINI& config);

  // The registry key: text below HKEY_LOCAL_MACHINE starting with "\"; may be empty.
  void SetRegistryKey(const std::wstring& key);
  std::wstring RegistryKey() const;

  // A value's text; empty when missing. A "Settings" value that is not framed by "|" is deleted
  // and reads as empty.
  std::wstring Read(Store store, const std::wstring& name);
  bool Write(Store store, const std::wstring& name, const std::wstring& text);
  // Removes the whole "Versions" key from the registry (also on a portable installation).
  bool DeleteVersions();

  // "Language", trimmed; "en-us" when missing or empty.
  std::wstring Language() const;
  // Writes "Language" when a registry key is set; true also when none is set.
  bool SetLanguage(const std::wstring& code);

 private:
  std::wstring Subkey(Store store) const;
  bool Portable() const { return config_.Active(); }

  TConfigINI& config_;
  mutable std::mutex lock_;
  std::wstring key_ = kDefaultRegistryKey;
};

}  // namespace dw::update
