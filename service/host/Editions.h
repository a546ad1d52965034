// The five product editions one service program carries. Each is a service of its own with its
// own names, product key and pipes; the suite installs the DialWard edition.
#pragma once

#include <string>
#include <vector>

namespace dw::service {

struct Edition {
  const wchar_t* Key;           // command-line key
  const wchar_t* ServiceName;
  const wchar_t* DisplayName;
  const wchar_t* ProductKey;    // under HKLM, leading backslash
  std::vector<const wchar_t*> Pipes;
  std::vector<const wchar_t*> ShellExtensions;  // 32-bit library, then the 64-bit one
};

inline constexpr wchar_t kServiceDescription[] = L"Scans the PC for unwanted software and provides protection from malicious code";

const std::vector<Edition>& Editions();
// The edition whose key or service name this is (letter case ignored); null when none.
const Edition* FindEdition(const std::wstring& keyOrServiceName);

}  // namespace dw::service
