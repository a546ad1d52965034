// Bounded reads of the kit's INI files through the system's profile functions.
#include "IniFile.h"

#include <windows.h>

#include <cwctype>

namespace dw::ui {

// Reads sections and single values of an INI file with the system's profile functions and turns
// them into strings and pairs. Both readers first ask IsReadableIniFile and return an empty result
// when it refuses, so the profile functions only see files within the size limit. Nothing is
// cached: each call looks at the file again. The device-name check stands apart, for callers that
// build a file name from outside text.
bool IsReservedDeviceName(std::wstring_view fileName) {
  // Only the part before the first dot counts, so "NUL.tar.lng" is compared as "nul".
  std::wstring stem(fileName.substr(0, fileName.find(L'.')));
  while (!stem.empty() && (stem.back() == L' ')) stem.pop_back();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(towlower(c));
  static constexpr const wchar_t* kDevices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
  for (const wchar_t* device : kDevices) {
    if (stem == device) return true;
  }
  // Exactly four characters ending in a digit match: "com1" is reserved, while "com10" and "com"
  // are ordinary names.
  return stem.size() == 4 && (stem.starts_with(L"com") || stem.starts_with(L"lpt")) && stem[3] >= L'0' &&
         stem[3] <= L'9';
}

bool IsReadableIniFile(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size <= kMaxIniFileBytes;
}

std::vector<std::pair<std::wstring, std::wstring>> ReadIniSection(const std::wstring& path,
                                                                  std::wstring_view section) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  if (!IsReadableIniFile(path)) return pairs;
  const std::wstring name(section);
  // A section can hold at most the whole file; UTF-16 needs half as many units as bytes.
  constexpr DWORD kLargest = static_cast<DWORD>(kMaxIniFileBytes / 2 + 16);
  std::wstring buffer;
  DWORD length = 0;
  for (DWORD size = 16 * 1024;; size *= 2) {
    if (size > kLargest) size = kLargest;
    buffer.assign(size, L'\0');
    length = GetPrivateProfileSectionW(name.c_str(), buffer.data(), size, path.c_str());
    // The function returns size - 2 when it had to cut the section, so a smaller length means that
    // everything arrived. Otherwise the buffer doubles, from 16384 up to the cap of 2097168
    // characters.
    if (length < size - 2 || size == kLargest) break;
  }
  buffer.resize(length);
  // "key=text\0key=text\0"; a cut last line (only when the largest buffer did not suffice) is dropped.
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find(L'\0', start);
    if (end == std::wstring::npos) break;
    std::wstring_view line(buffer.data() + start, end - start);
    start = end + 1;
    const size_t equals = line.find(L'=');
    // The first "=" divides the line, so "a=b=c" gives key "a" and text "b=c"; a line with an
    // empty key is skipped.
    if (equals == std::wstring_view::npos || equals == 0) continue;
    pairs.emplace_back(std::wstring(line.substr(0, equals)), std::wstring(line.substr(equals + 1)));
  }
  return pairs;
}

std::wstring ReadIniString(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                           size_t maxChars) {
  if (!IsReadableIniFile(path)) return {};
  std::wstring buffer(maxChars + 1, L'\0');
  const DWORD length = GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(), L"",
                                                buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
  // The returned length leaves out the terminator, so this trims the unused padding and keeps at
  // most maxChars characters.
  buffer.resize(length < buffer.size() ? length : buffer.size() - 1);
  return buffer;
}

}  // namespace dw::ui
