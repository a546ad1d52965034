// What a registry request may name and how much one request may enumerate. Key paths are brought
// to one form before anything is decided on them, so that the path an access decision looks at is
// the path that is then opened; only the four hives the suite's clients use are served; listings
// end after a bounded number of entries, on any error, and within one reply.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace dw::service {

// Entries one listing looks at: far more than the suite's keys hold.
inline constexpr DWORD kMaxListedValues = 4096;
// Code units of one reply message.
inline constexpr size_t kMaxReplyUnits = 20000;

// The key path as the registry reads it: cut at the first zero character, runs of backslashes made
// one, leading and trailing backslashes removed.
std::wstring CanonicalKeyPath(const std::wstring& path);

// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS or HKEY_CLASSES_ROOT named by its value (sign-extended
// or not); null for every other value.
HKEY ServedRoot(uint64_t value);

// Calls visit(name) for the key's value names in order, at most kMaxListedValues of them; ends at
// the first error of any kind or when visit returns false.
void ForEachValueName(HKEY key, const std::function<bool(const std::wstring& name)>& visit);

// "|a|b|" for the key's value names, empty when it has none; names that would make the reply
// longer than kMaxReplyUnits are left off.
std::wstring BoundedValueList(HKEY key);

}  // namespace dw::service
