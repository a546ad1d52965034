// vtframe.dll's exports as the tests call them (its public list), and helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FrameworkApi.h"
#include "MachineKey.h"
#include "OutsideExports.h"
#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {

using FrameworkApi = BoundExports<dw::framework::Exports>;

// A released text as a string, given back with `release`.
template <typename Release>
std::wstring Take(wchar_t* text, Release release) {
  if (!text) return L"<null>";
  std::wstring copy = text;
  release(text);
  return copy;
}

// The data of a REG_BINARY value as reg.exe prints it, as bytes; "<absent>" when reg.exe finds
// no such value.
inline std::string RegBinary(const std::wstring& key, const std::wstring& name) {
  const auto result = dw::test::RunProcess(L"reg.exe query \"" + key + L"\" /v \"" + name + L"\"");
  const size_t type = result.output.find("REG_BINARY");
  if (!result.started || result.exitCode != 0 || type == std::string::npos) return "<absent>";
  size_t at = result.output.find_first_not_of(" \t", type + 10);
  std::string bytes;
  while (at + 1 < result.output.size() && isxdigit(static_cast<unsigned char>(result.output[at])) &&
         isxdigit(static_cast<unsigned char>(result.output[at + 1]))) {
    bytes += static_cast<char>(std::stoi(result.output.substr(at, 2), nullptr, 16));
    at += 2;
  }
  return bytes;
}

// The bytes of the text's UTF-16 units, as a binary value stores them.
inline std::string UnitBytes(const std::wstring& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// A key of its own under HKLM for one test, removed at the end: "\Software\Tessaly Software\..."
// as the product key is written, and the same without the backslash for reg.exe.
class TestProductKey {
 public:
  TestProductKey() : relative_(L"Software\\Tessaly Software\\vtframe test\\" + UniqueName(L"key")) {}
  ~TestProductKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, relative_.c_str()); }
  std::wstring Key(const std::wstring& sub = L"") const { return L"\\" + relative_ + (sub.empty() ? L"" : L"\\" + sub); }
  std::wstring RegPath(const std::wstring& sub = L"") const {
    return L"HKLM\\" + relative_ + (sub.empty() ? L"" : L"\\" + sub);
  }

 private:
  std::wstring relative_;
};

}  // namespace dwtest
