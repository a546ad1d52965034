// The one store of this process's rules and settings, and of the other values the user programs
// keep for the suite (the language, the guard's Run value).
//
// A user program may not write HKEY_LOCAL_MACHINE (a standard user, an administrator under UAC):
// the service is what writes there. So the store is chosen once per process, at its first use,
// with the other libraries (LibraryChoice.h): while the service's pipe is ready, every value goes
// through the framework library's registry operations, which the service carries out for the
// suite's own programs; otherwise the registry is used directly, with the program's own rights.
// On a portable installation (the program folder on a removable drive) the settings the update
// library reads live in its "config.ini" beside the program instead (ConfigIni.h); the settings
// the service reads ("Guard", "Logs", "CountDetected") and the rules stay with the service.
// The service itself (RulesHost::Service) is the store: there it is always the registry.
//
// Every write says whether it was stored; a caller whose user made the change tells the user when
// it was not, so that nothing is lost silently. Reads give empty text on any failure.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace dw {

// Where the values go; the store's own backends, and tests' stand-ins for them.
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  // Masked binary values under HKEY_LOCAL_MACHINE (`key` relative to it); the text is plain here.
  virtual std::wstring ReadMasked(const std::wstring& key, const std::wstring& name) = 0;
  virtual bool WriteMasked(const std::wstring& key, const std::wstring& name, const std::wstring& text) = 0;
  virtual std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name) = 0;
  virtual bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name,
                           const std::wstring& text) = 0;
  // True when the value is gone afterwards.
  virtual bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) = 0;
  // "|name|name|"; empty when the key is missing or holds nothing.
  virtual std::wstring ListValues(HKEY root, const std::wstring& key) = 0;
};

namespace store {

enum class Where { Registry, Service };
// Where this process's values go (deciding it, at the first call of any store operation).
Where CurrentWhere();
// Whether the settings of the update library go to "config.ini" (a portable installation).
bool Portable();

// For tests: takes the place of the chosen backend (null restores the choice).
void SetBackendForTesting(std::unique_ptr<StoreBackend> backend);

// Settings under product key + "\Settings": bar-delimited texts. A stored value that is not
// bar-delimited is reset to empty and read as empty.
std::wstring ReadSetting(const std::wstring& name);
bool WriteSetting(const std::wstring& name, const std::wstring& text);

// Rules under "\Rules" and tombstones under "\Rules\Removed", one value per upper-cased path.
std::wstring ReadRuleText(const std::wstring& path);
std::wstring ReadRemovedRuleText(const std::wstring& path);
bool WriteRuleText(const std::wstring& path, const std::wstring& text);
bool WriteRemovedRuleText(const std::wstring& path, const std::wstring& text);
bool DeleteRuleValue(const std::wstring& path);
bool DeleteRemovedRuleValue(const std::wstring& path);
// The value names under "\Rules", as stored.
std::vector<std::wstring> RuleNames();

// The plain value "Language" of the product key itself.
std::wstring ReadLanguage();
bool WriteLanguage(const std::wstring& code);

// The HKEY_LOCAL_MACHINE Run value "Vantrel DialWard" that starts the guard with Windows.
inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"Vantrel DialWard";
std::wstring ReadRunValue();
bool WriteRunValue(const std::wstring& command);
bool DeleteRunValue();

}  // namespace store
}  // namespace dw
