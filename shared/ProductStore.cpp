// The process's one product store; see ProductStore.h.
#include "ProductStore.h"

#include <mutex>

#include "ConfigIni.h"
#include "LibraryChoice.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"
#include "StoreBackends.h"

namespace dw::store {
namespace {

constexpr wchar_t kRulesKey[] = L"Rules";
constexpr wchar_t kRemovedRulesKey[] = L"Rules\\Removed";
constexpr wchar_t kSettingsKey[] = L"Settings";
constexpr wchar_t kLanguageValue[] = L"Language";

std::mutex& TestingLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<StoreBackend>& TestingBackend() {
  static std::shared_ptr<StoreBackend> backend;
  return backend;
}

struct Chosen {
  Where where;
  std::shared_ptr<StoreBackend> backend;
};

const Chosen& ClientChoice() {
  static const Chosen chosen = [] {
    if (ServedByFramework()) return Chosen{Where::Service, MakeFrameworkBackend(FrameworkModule())};
    return Chosen{Where::Registry, MakeRegistryBackend()};
  }();
  return chosen;
}

const Chosen& ServiceChoice() {
  static const Chosen chosen{Where::Registry, MakeRegistryBackend()};
  return chosen;
}

// The service is the store itself; a user program asks it while its pipe is ready.
const Chosen& Choice() {
  return CurrentRulesHost() == RulesHost::Service ? ServiceChoice() : ClientChoice();
}

std::shared_ptr<StoreBackend> Backend() {
  {
    std::lock_guard guard(TestingLock());
    if (TestingBackend()) return TestingBackend();
  }
  return Choice().backend;
}

std::wstring ProgramFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The update library's configuration file, opened as the library opens it: in the program folder,
// only on a portable installation.
update::TConfigINI& ConfigFile() {
  static update::TConfigINI config = [] {
    const std::wstring folder = ProgramFolder();
    return update::TConfigINI(folder, CurrentRulesHost() == RulesHost::Client && update::IsOnRemovableDrive(folder));
  }();
  return config;
}

// The settings that only the service reads stay with it on a portable installation too.
bool ServiceSetting(const std::wstring& name) {
  return _wcsicmp(name.c_str(), L"Guard") == 0 || _wcsicmp(name.c_str(), L"Logs") == 0 ||
         _wcsicmp(name.c_str(), L"CountDetected") == 0;
}

bool InConfigFile(const std::wstring& name) { return Portable() && !ServiceSetting(name); }

bool IsBarDelimited(const std::wstring& text) { return text.front() == L'|' && text.back() == L'|'; }

bool Listed(const std::wstring& list, const std::wstring& name) {
  return list.find(L"|" + name + L"|") != std::wstring::npos;
}

}  // namespace

Where CurrentWhere() { return Choice().where; }

bool Portable() { return ConfigFile().Active(); }

void SetBackendForTesting(std::unique_ptr<StoreBackend> backend) {
  std::lock_guard guard(TestingLock());
  TestingBackend() = std::move(backend);
}

std::wstring ReadSetting(const std::wstring& name) {
  const bool file = InConfigFile(name);
  const std::wstring text = file ? ConfigFile().Read(name) : Backend()->ReadMasked(ProductSubkey(kSettingsKey), name);
  if (text.empty() || IsBarDelimited(text)) return text;
  // A value some other writer left malformed is cleared, so every reader sees the same empty list.
  if (file) {
    ConfigFile().Write(name, {});
  } else {
    Backend()->WriteMasked(ProductSubkey(kSettingsKey), name, {});
  }
  return {};
}

bool WriteSetting(const std::wstring& name, const std::wstring& text) {
  if (InConfigFile(name)) return ConfigFile().Write(name, text);
  return Backend()->WriteMasked(ProductSubkey(kSettingsKey), name, text);
}

std::wstring ReadRuleText(const std::wstring& path) { return Backend()->ReadMasked(ProductSubkey(kRulesKey), path); }
std::wstring ReadRemovedRuleText(const std::wstring& path) {
  return Backend()->ReadMasked(ProductSubkey(kRemovedRulesKey), path);
}
bool WriteRuleText(const std::wstring& path, const std::wstring& text) {
  return Backend()->WriteMasked(ProductSubkey(kRulesKey), path, text);
}
bool WriteRemovedRuleText(const std::wstring& path, const std::wstring& text) {
  return Backend()->WriteMasked(ProductSubkey(kRemovedRulesKey), path, text);
}
bool DeleteRuleValue(const std::wstring& path) {
  return Backend()->DeleteValue(HKEY_LOCAL_MACHINE, ProductSubkey(kRulesKey), path);
}
bool DeleteRemovedRuleValue(const std::wstring& path) {
  return Backend()->DeleteValue(HKEY_LOCAL_MACHINE, ProductSubkey(kRemovedRulesKey), path);
}

std::vector<std::wstring> RuleNames() {
  std::vector<std::wstring> names;
  const std::wstring list = Backend()->ListValues(HKEY_LOCAL_MACHINE, ProductSubkey(kRulesKey));
  for (size_t start = 1; start < list.size();) {
    const size_t end = list.find(L'|', start);
    if (end == std::wstring::npos) break;
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::wstring ReadLanguage() { return Backend()->ReadString(HKEY_LOCAL_MACHINE, ProductSubkey(L""), kLanguageValue); }
bool WriteLanguage(const std::wstring& code) {
  return Backend()->WriteString(HKEY_LOCAL_MACHINE, ProductSubkey(L""), kLanguageValue, code);
}

std::wstring ReadRunValue() { return Backend()->ReadString(HKEY_LOCAL_MACHINE, kRunKey, kRunValue); }
bool WriteRunValue(const std::wstring& command) {
  return Backend()->WriteString(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, command);
}
bool DeleteRunValue() {
  const std::shared_ptr<StoreBackend> backend = Backend();
  // A delete that an intermediary only passed on is confirmed by the value being gone.
  return backend->DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValue) &&
         !Listed(backend->ListValues(HKEY_LOCAL_MACHINE, kRunKey), kRunValue);
}

}  // namespace dw::store
