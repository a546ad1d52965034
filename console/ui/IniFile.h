// Bounded reads of the kit's INI files (language files, "skin.ini"). The files are outside input:
// a file that is missing, a folder, or larger than kMaxIniFileBytes is not read at all, and every
// text read has a bounded length.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dw::ui {

inline constexpr unsigned long long kMaxIniFileBytes = 4ull * 1024 * 1024;

// True for names the system takes as devices whatever folder or extension they have ("con",
// "nul.lng", "com1.jpg", ...): a name from outside input must not open one.
bool IsReservedDeviceName(std::wstring_view fileName);

// True when path names a regular file of at most kMaxIniFileBytes.
bool IsReadableIniFile(const std::wstring& path);

// The (key, text) pairs of one section in file order; lines without "=" are skipped.
std::vector<std::pair<std::wstring, std::wstring>> ReadIniSection(const std::wstring& path, std::wstring_view section);

// One value, at most maxChars long (longer values are cut); empty when missing.
std::wstring ReadIniString(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                           size_t maxChars = 1024);

}  // namespace dw::ui
