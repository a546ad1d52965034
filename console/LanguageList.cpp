// The language choice's list of language files.
#include "LanguageList.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "FileSystem.h"
#include "Handle.h"
#include "IniFile.h"

namespace dw::console {
namespace {

// Builds the language choice from the folder's .lng files. A name must pass the extension and code
// checks before its file is opened; then the version and the two language names are read from it.
// Accepted entries are sorted by their display text.
constexpr wchar_t kLanguageSection[] = L"languageinfo";
constexpr size_t kMaxCodeLength = 32;
constexpr size_t kMaxNameLength = 64;
constexpr size_t kExtensionLength = 4;  // ".lng"

// The search pattern alone is not enough: Windows can also match it against short 8.3 names, so
// "*.lng" may bring up "x.lngold". The strict ">" drops a file named just ".lng", whose code would
// be empty.
bool HasLngExtension(const std::wstring& name) {
  return name.size() > kExtensionLength &&
         CompareStringOrdinal(name.c_str() + name.size() - kExtensionLength, static_cast<int>(kExtensionLength),
                              L".lng", static_cast<int>(kExtensionLength), TRUE) == CSTR_EQUAL;
}

// Letters, digits, "-" and "_" and no device name: the same codes the language loader accepts.
bool IsPlainCode(const std::wstring& code) {
  if (code.empty() || code.size() > kMaxCodeLength) return false;
  for (wchar_t c : code) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L'-' || c == L'_';
    if (!plain) return false;
  }
  return !dw::ui::IsReservedDeviceName(code);
}

std::optional<LanguageEntry> ReadEntry(const std::wstring& file, const std::wstring& code) {
  const std::wstring version = dw::ui::ReadIniString(file, kLanguageSection, L"version", 16);
  // Only the first character counts: "2.1" passes, while "1.9" and "10.0" do not.
  if (version.empty() || version[0] < L'2' || version[0] > L'9') return std::nullopt;
  const std::wstring language = dw::ui::ReadIniString(file, kLanguageSection, L"language", kMaxNameLength);
  const std::wstring local = dw::ui::ReadIniString(file, kLanguageSection, L"languagelocal", kMaxNameLength);
  return LanguageEntry{code, language + L" (" + local + L")"};
}

bool ComesBefore(const LanguageEntry& a, const LanguageEntry& b) {
  const int order = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.text.c_str(), static_cast<int>(a.text.size()),
                                   b.text.c_str(), static_cast<int>(b.text.size()));
  // CompareStringW answers 0 when it fails; that is treated like equal texts, so the code decides.
  if (order != CSTR_EQUAL && order != 0) return order == CSTR_LESS_THAN;
  return a.code < b.code;  // a stable order for equal texts
}

}  // namespace

std::vector<LanguageEntry> ListLanguages(const std::wstring& programFolder) {
  std::vector<LanguageEntry> entries;
  if (programFolder.empty()) return entries;
  const std::wstring folder = WithBackslash(programFolder) + L"Languages\\";
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((folder + L"*.lng").c_str(), &found));
  if (!find) return entries;
  size_t looked = 0;
  do {
    const std::wstring name = found.cFileName;
    // In a do-while loop, continue goes to the condition, so the next file is still fetched.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasLngExtension(name)) continue;
    // Counted before the code and version checks, so rejected files use up the limit as well; the
    // 201st ends the search.
    if (++looked > kMaxLanguageFiles) break;
    const std::wstring code = name.substr(0, name.size() - kExtensionLength);
    if (!IsPlainCode(code)) continue;
    if (std::optional<LanguageEntry> entry = ReadEntry(folder + name, code)) entries.push_back(std::move(*entry));
  } while (FindNextFileW(find.Get(), &found));
  std::sort(entries.begin(), entries.end(), ComesBefore);
  return entries;
}

}  // namespace dw::console
