// The language files the console offers in its language choice.
#pragma once

#include <string>
#include <vector>

namespace dw::console {

struct LanguageEntry {
  std::wstring code;  // the file name without ".lng"
  std::wstring text;  // "<language> (<languagelocal>)" of the file's section "languageinfo"
};

// Every "Languages\*.lng" of the program folder whose "languageinfo" version starts with a digit
// of 2 or more, sorted by text. The files are outside input: at most kMaxLanguageFiles are looked
// at, the texts are bounded, and a file that cannot be read, has no such version, or whose name is
// not a plain language tag (it becomes the stored language code) is left out.
inline constexpr size_t kMaxLanguageFiles = 200;
std::vector<LanguageEntry> ListLanguages(const std::wstring& programFolder);

}  // namespace dw::console
