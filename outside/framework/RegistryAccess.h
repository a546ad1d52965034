// vtframe.dll: registry values the way the suite stores them, through the service while it is
// reachable and directly otherwise.
//
// Binary values under HKEY_LOCAL_MACHINE hold the masked UTF-16 units of a text: the library
// masks before writing and unmasks after reading, the service stores the units as given. Only
// HKEY_LOCAL_MACHINE goes through the service: the service's own HKEY_CURRENT_USER (and its view
// of the other per-user roots) is not the caller's, so those roots are always used directly.
// Key paths may begin with a backslash, as the product key does.
//
// Error contract: nothing is thrown; reads give empty text, writes and deletes false.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace dw::framework {

// The predefined root a caller's 32-bit root value names; no value for anything else.
std::optional<HKEY> PredefinedRoot(uint32_t root);

std::wstring ReadMaskedText(const std::wstring& key, const std::wstring& name);
bool WriteMaskedText(const std::wstring& key, const std::wstring& name, const std::wstring& text);
std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name);
bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text);
bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name);
// "|" before every value name and one final "|"; empty when the key is missing or has no values.
std::wstring ListValueNames(HKEY root, const std::wstring& key);

}  // namespace dw::framework
