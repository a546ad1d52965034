// What a scan looks at and what it reports; see ScanConfig.h.
#include "ScanConfig.h"

#include <windows.h>

#include <algorithm>

namespace dw::engine {
namespace {

// Looking for the dot and both separators together keeps a dot in a folder name from counting: for
// `C:\a.b\file` the last hit is the backslash, so the result is empty.
std::wstring ExtensionOf(const std::wstring& path) {
  const size_t dot = path.find_last_of(L".\\/");
  if (dot == std::wstring::npos || path[dot] != L'.') return {};
  return UpperText(path.substr(dot + 1));
}

std::wstring WideFromAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::wstring UpperText(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::set<std::wstring> ParseExtensionList(const std::wstring& text) {
  std::set<std::wstring> extensions;
  std::wstring entry;
  auto finish = [&] {
    // Leading stars and dots go in one sweep: "*.exe" becomes "EXE", while "*.*" is used up
    // entirely and adds nothing.
    size_t start = 0;
    while (start < entry.size() && (entry[start] == L'*' || entry[start] == L'.')) ++start;
    if (start < entry.size()) extensions.insert(UpperText(entry.substr(start)));
    entry.clear();
  };
  for (const wchar_t c : text) {
    if (c == L'|' || c == L';' || c == L',' || c == L' ' || c == L'\t') {
      finish();
    } else {
      entry.push_back(c);
    }
  }
  // The last entry has no separator behind it, so it is closed here.
  finish();
  return extensions;
}

std::wstring ExtensionListText(const std::set<std::wstring>& extensions) {
  if (extensions.empty()) return {};
  std::wstring text = L"|";
  for (const auto& extension : extensions) text += extension + L"|";
  return text;
}

uint32_t ScanConfig::WorkerCount() const {
  if (Threads != 0) return std::min(Threads, kMaxScanThreads);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return std::clamp<uint32_t>(system.dwNumberOfProcessors, 1, kMaxScanThreads);
}

bool ScanConfig::WantsFile(const std::wstring& path) const {
  if (Extensions.empty() && ExcludedExtensions.empty()) return true;
  const std::wstring extension = ExtensionOf(path);
  // Exclusion is tested first, so an extension on both lists is left out. A file without an
  // extension passes this test but fails a non-empty include list, since the parser stores no
  // empty entries.
  if (ExcludedExtensions.count(extension)) return false;
  return Extensions.empty() || Extensions.count(extension) != 0;
}

bool ScanConfig::Suppresses(const std::wstring& path, const Detection& detection) const {
  // A category that none of these three cases covers counts as not reported.
  const bool reported = (detection.Category == kCategoryCompany && ReportCompanyDialers) ||
                        (detection.Category == kCategoryOther && ReportOtherDialers) ||
                        (detection.Category >= kCategoryRas && detection.Category <= kCategoryCapi &&
                         ReportImportDialers);
  if (!reported) return true;
  if (WhiteList.empty()) return false;
  const std::wstring upperPath = UpperText(path);
  const std::wstring upperName = UpperText(WideFromAscii(detection.Name));
  for (const auto& item : WhiteList) {
    if (item.empty()) continue;
    if (item == upperPath || item == upperName) return true;
    // The closing backslash keeps the prefix test on a folder boundary: `C:\APPS\` covers
    // `C:\APPS\X.EXE` but not `C:\APPS2\X.EXE`.
    if (item.back() == L'\\' && upperPath.compare(0, item.size(), item) == 0) return true;
  }
  return false;
}

}  // namespace dw::engine
