// The product's masked registry values: rules, removed-rule tombstones and settings.
//
// Everything lives under HKEY_LOCAL_MACHINE and the product key of the running program. Values
// are binary: the text's UTF-16 code units masked with the machine key, no terminator. Registry
// failures are swallowed: a read gives empty text, a failed write leaves the old value.
//
// These routines reach the registry directly, with the caller's own rights: they are the service's,
// which is the store of the suite. The user programs read and write through ProductStore.h, which
// asks the service while its pipe is ready.
#pragma once

#include <string>

namespace dw {

inline constexpr wchar_t kDialWardProductKey[] = L"\\Software\\Tessaly Software\\Vantrel DialWard";

// The running edition's product key. Set once at program start, before other threads run; tests
// use keys of their own.
void SetProductKey(const std::wstring& productKey);
const std::wstring& ProductKey();

// Product key + "\" + subkey, without the leading backslash the registry calls do not take.
std::wstring ProductSubkey(const std::wstring& subkey);

std::wstring ReadRuleText(const std::wstring& path);
std::wstring ReadRemovedRuleText(const std::wstring& path);
void WriteRuleText(const std::wstring& path, const std::wstring& text);
void WriteRemovedRuleText(const std::wstring& path, const std::wstring& text);
void DeleteRuleValue(const std::wstring& path);
void DeleteRemovedRuleValue(const std::wstring& path);

// A bar-delimited setting; a stored value that is not bar-delimited is reset to empty and read as
// empty.
std::wstring ReadSetting(const std::wstring& name);
void WriteSetting(const std::wstring& name, const std::wstring& text);

}  // namespace dw
