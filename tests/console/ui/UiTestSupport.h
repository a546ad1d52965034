// Helpers of the window kit's tests: a product key of the test's own, a program folder in the
// temporary folder, UTF-16 INI files, the build-time picture fixtures and bounded polling.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "ProductRegistry.h"
#include "ProgramFolder.h"
#include "ScratchFolder.h"

namespace dwtest {

// Gives the test a product key of its own and removes it at the end.
class ProductKeyScope {
 public:
  ProductKeyScope() : key_(L"\\Software\\Tessaly Software\\" + UniqueName(L"DialWard UI Test")) {
    dw::SetProductKey(key_);
  }
  ~ProductKeyScope() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str());
    dw::SetProductKey(dw::kDialWardProductKey);
  }
  ProductKeyScope(const ProductKeyScope&) = delete;
  ProductKeyScope& operator=(const ProductKeyScope&) = delete;

  bool SetString(const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
  }

 private:
  std::wstring key_;
};


inline std::string ReadAllBytes(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
  if (!file) return {};
  std::string bytes(GetFileSize(file.Get(), nullptr), '\0');
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

// The pictures drawn at build time next to the test program.
inline std::wstring FixturePath(std::wstring_view name) {
  return dw::ui::ProgramFolder() + L"ui-fixtures\\" + std::wstring(name);
}

// Polls condition every 10 ms until it holds or timeout passes.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace dwtest
