// The guard's texts: English defaults of the language section "DialWard Guard", overridden by the
// chosen language file. Read from the alert callbacks' threads and reloaded on the main thread, so
// every access takes the object's lock.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "Language.h"

namespace dw::guard {

inline constexpr wchar_t kGuardLanguageSection[] = L"DialWard Guard";
inline constexpr wchar_t kAlertLanguageSection[] = L"Alert-Dialer";

class GuardTexts {
 public:
  explicit GuardTexts(std::wstring programFolder);

  // Defaults, then the language file's section for the form.
  void Load(HWND form);
  std::wstring Get(const wchar_t* key) const;

 private:
  const std::wstring programFolder_;
  mutable std::mutex lock_;
  std::unique_ptr<ui::TLanguage> language_;
};

// Registers the guard's English defaults with a language object.
void SetGuardDefaults(ui::TLanguage& language);

}  // namespace dw::guard
