// Global-namespace mutexes with a descriptor that only lets others open and wait; see mutex_global.h.
#include "mutex_global.h"

#include <sddl.h>

#include <cwchar>
#include <vector>

#include "OsUnit.h"
#include "TokenUser.h"

namespace dw {
namespace {

constexpr DWORD kOwnerAccess = MUTEX_ALL_ACCESS;
constexpr DWORD kEveryoneAccess = SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE;

// Names go to the system as C strings: an embedded NUL would silently name another object, and an
// empty one would make an unnamed mutex (or, after "Global\", an invalid name).
bool UsableName(const std::wstring& name) {
  return !name.empty() && name.find(L'\0') == std::wstring::npos;
}

std::string WideToAnsi(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), length, nullptr, nullptr);
  ansi.resize(static_cast<size_t>(length) - 1);
  return ansi;
}

std::wstring AllowAce(DWORD access, const std::wstring& sid) {
  wchar_t mask[16] = {};
  std::swprintf(mask, 16, L"0x%08lX", static_cast<unsigned long>(access));
  return L"(A;;" + std::wstring(mask) + L";;;" + sid + L")";
}

// Protected DACL: no inherited entries can widen it. Generic rights, so that the one text fits
// mutexes and events alike.
// The owner is named, not left to the token's default, so that whoever finds the object later
// can tell that this account made it (ObjectOwner.h).
std::wstring OwnerText(const std::wstring& user) { return user.empty() ? std::wstring{} : L"O:" + user; }

std::wstring PrivateDescriptorText() {
  const std::wstring user = OwnUserSidText();
  std::wstring text = OwnerText(user) + L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
  // Without the user's SID, SYSTEM and the administrators still keep full access.
  if (!user.empty()) text += L"(A;;GA;;;" + user + L")";
  return text;
}

std::wstring DescriptorText() {
  const std::wstring user = OwnUserSidText();
  std::wstring text = OwnerText(user) + L"D:P" + AllowAce(kOwnerAccess, L"SY") + AllowAce(kOwnerAccess, L"BA");
  if (!user.empty()) text += AllowAce(kOwnerAccess, user);
  return text + AllowAce(kEveryoneAccess, L"WD");
}

bool BuildAttributes(const std::wstring& text, ScopedLocalMemory& into) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  into.Reset(descriptor);
  return true;
}

}  // namespace

SECURITY_ATTRIBUTES* SecurityAttributes::Attributes() {
  if (!descriptor_) return nullptr;
  // Refreshed on each call, so a moved-to object never points at another object's descriptor.
  attributes_.lpSecurityDescriptor = descriptor_.Get();
  attributes_.bInheritHandle = FALSE;
  return &attributes_;
}

bool OpenSecurityAttributes(SecurityAttributes& security) try {
  return BuildAttributes(DescriptorText(), security.descriptor_);
} catch (...) {
  return false;
}

bool OpenPrivateSecurityAttributes(SecurityAttributes& security) try {
  return BuildAttributes(PrivateDescriptorText(), security.descriptor_);
} catch (...) {
  return false;
}

ScopedHandle CreateGlobalMutex(const std::wstring& name) try {
  if (!UsableName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  // The 9x family has one namespace, no security and no working W forms.
  if (IsWindows9x(GetOperatingSystem())) {
    return ScopedHandle(CreateMutexA(nullptr, FALSE, WideToAnsi(name).c_str()));
  }

  // Without our descriptor the system's default (creator, SYSTEM, administrators) applies: the
  // mutex then stays closed to other users, never open to them.
  SecurityAttributes security;
  OpenSecurityAttributes(security);
  const std::wstring global = L"Global\\" + name;
  ScopedHandle mutex(CreateMutexW(security.Attributes(), FALSE, global.c_str()));
  // NT 4 without terminal services refuses the prefix; it has a single namespace anyway.
  if (!mutex) mutex.Reset(CreateMutexW(security.Attributes(), FALSE, name.c_str()));
  return mutex;
} catch (...) {
  return {};
}

ScopedHandle OpenGlobalMutex(const std::wstring& name) try {
  if (!UsableName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  if (IsWindows9x(GetOperatingSystem())) {
    return ScopedHandle(OpenMutexA(SYNCHRONIZE, FALSE, WideToAnsi(name).c_str()));
  }

  const std::wstring global = L"Global\\" + name;
  ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, global.c_str()));
  if (!mutex) mutex.Reset(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  return mutex;
} catch (...) {
  return {};
}

}  // namespace dw
