// What the store tests share: the probe's runs, a product key of the test's own, and a key that
// refuses every write (an access list denying Everyone the right to set values or make subkeys),
// which stands for a standard user's HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>
#include <sddl.h>
#include <shlwapi.h>

#include <string>

#include "Handle.h"
#include "RunProcess.h"

namespace storetest {

inline std::wstring TestProductKey(const wchar_t* name) {
  return L"\\Software\\Tessaly Software\\DialWard Tests\\store-" + std::wstring(name) + L"-" +
         std::to_wstring(GetCurrentProcessId());
}

// The probe's run, its output with the console's line ends made plain "\n".
inline dw::test::ProcessResult Probe(const std::wstring& folder, const std::wstring& arguments) {
  dw::test::ProcessResult result = dw::test::RunProcess(L"\"" + folder + L"store_probe.exe\" " + arguments);
  std::erase(result.output, '\r');
  return result;
}

// The key (relative to HKEY_LOCAL_MACHINE) refuses writes while the object lives.
class WriteProtectedKey {
 public:
  explicit WriteProtectedKey(std::wstring key) : key_(std::move(key)) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, handle_.Receive(),
                    nullptr);
    Apply(L"D:(D;;0x6;;;WD)(A;;KA;;;WD)");
  }
  ~WriteProtectedKey() {
    Apply(L"D:(A;;KA;;;WD)");
    handle_.Reset();
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str());
  }
  bool Applied() const { return applied_; }

 private:
  void Apply(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!handle_ || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                         nullptr)) {
      return;
    }
    applied_ = RegSetKeySecurity(handle_.Get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
  }

  std::wstring key_;
  dw::ScopedKey handle_;
  bool applied_ = false;
};

}  // namespace storetest
