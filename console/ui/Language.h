// Texts of one program: built-in defaults registered with SetString, then replaced by the language
// file "Languages\<code>.lng" (UTF-16 INI) of the program folder, whose code comes from the value
// "Language" of the product key.
//
// Failures never stop a program: a missing or unreadable language file leaves the defaults in
// place. All members may be called from any thread.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ComponentName.h"

namespace dw::ui {

inline constexpr wchar_t kDefaultLanguageCode[] = L"en-us";
// The product version put in place of "%s" in a form's labCaption.
inline constexpr wchar_t kProductVersionText[] = L"3.5";

class TLanguage {
 public:
  explicit TLanguage(std::wstring programFolder);  // folder with trailing backslash

  std::wstring GetString(std::wstring_view key) const;            // exact key match, empty when unknown
  void SetString(std::wstring_view key, std::wstring_view text);  // replace or append
  // Loads one section of the language file: message keys replace texts, "Caption" the form's
  // caption, other keys the caption of the component of that name. False when folder/file missing.
  bool LoadForm(std::wstring_view section, HWND form);
  std::wstring Code() const;  // language code in use, e.g. L"en-us"

  // Path of the language file for the current code; empty when it or its folder is missing.
  std::wstring LanguageFile() const;

 private:
  std::wstring programFolder_;
  mutable std::mutex lock_;
  std::vector<std::pair<std::wstring, std::wstring>> texts_;
};

// The code stored in the product key's "Language" value, lower-cased; "en-us" when empty or when
// it is not a plain language tag (it becomes part of a file name).
std::wstring StoredLanguageCode();
// True for keys of message texts: "msg", "help" or "grid" at the start, in any case.
bool IsMessageKey(std::wstring_view key);

}  // namespace dw::ui
