// Who made a named kernel object; see ObjectOwner.h.
#include "ObjectOwner.h"

#include <aclapi.h>
#include <sddl.h>

#include "Handle.h"
#include "TokenUser.h"

namespace dw {
namespace {

constexpr wchar_t kSystemSid[] = L"S-1-5-18";
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";

}  // namespace

bool IsTrustedOwner(const std::wstring& ownerSid, const std::wstring& callerSid) {
  if (ownerSid.empty()) return false;
  if (_wcsicmp(ownerSid.c_str(), kSystemSid) == 0 || _wcsicmp(ownerSid.c_str(), kAdministratorsSid) == 0) return true;
  return !callerSid.empty() && _wcsicmp(ownerSid.c_str(), callerSid.c_str()) == 0;
}

std::wstring KernelObjectOwnerSid(HANDLE object) try {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &raw) !=
      ERROR_SUCCESS) {
    return {};
  }
  const ScopedLocalMemory descriptor(raw);
  LPWSTR text = nullptr;
  if (owner == nullptr || !ConvertSidToStringSidW(owner, &text)) return {};
  const ScopedLocalMemory textOwner(text);
  return std::wstring(text);
} catch (...) {
  return {};
}

bool OwnedByTrustedAccount(HANDLE object) { return IsTrustedOwner(KernelObjectOwnerSid(object), OwnUserSidText()); }

}  // namespace dw
