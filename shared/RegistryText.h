// Reading and writing registry values as UTF-16 text (plain strings and raw binary units).
//
// Every routine swallows registry errors: a value that cannot be read is empty text, and a write
// that fails returns false and leaves the old value.
#pragma once

#include <windows.h>

#include <string>

namespace dw {

// A REG_SZ or REG_EXPAND_SZ value without its terminator; empty when absent or of another type.
std::wstring ReadStringValue(HKEY key, const wchar_t* name);

// A value's bytes as UTF-16 code units (an odd last byte is dropped); empty when absent.
std::wstring ReadBinaryUnits(HKEY key, const wchar_t* name);

// Writes the code units as a REG_BINARY value, no terminator.
bool WriteBinaryUnits(HKEY key, const wchar_t* name, const std::wstring& units);

}  // namespace dw
