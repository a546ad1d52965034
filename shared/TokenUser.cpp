// The process token's user as SID text; see TokenUser.h.
#include "TokenUser.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "Handle.h"

namespace dw {

std::wstring OwnUserSidText() {
  ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
  DWORD size = 0;
  // Without a buffer this call is expected to fail and only report the needed size; size stays 0
  // if it reports none.
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return {};
  // The SID that User.Sid points to lies inside this buffer, so it must outlive the conversion.
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR raw = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &raw)) return {};
  const ScopedLocalMemory owner(raw);
  return std::wstring(raw);
}

}  // namespace dw
