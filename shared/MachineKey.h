// The machine key that masks the product's binary registry values and names the event queue.
#pragma once

#include <string>
#include <string_view>

namespace dw {

// Stands in for the machine key when Windows has no product id. Every program and library of the
// suite uses this one value, or masked values written by one could not be read by another.
inline constexpr wchar_t kFallbackMachineKey[] = L"5B0D1E7A-3C64-4F29-9A1E-72C4D8E0B613";

// The "ProductID" text under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, or the fallback.
std::wstring MachineKey();

// The key a stored product id gives: the id itself, or the fallback when it is empty.
std::wstring MachineKeyFrom(std::wstring_view productId);

// XORs every code unit of the text with every code unit of the key in turn; the same call masks
// and unmasks. The result has the text's length.
std::wstring MaskText(std::wstring_view text, std::wstring_view key);
std::wstring MaskText(std::wstring_view text);

}  // namespace dw
