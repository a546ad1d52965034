// The secret fields of the stored settings (the proxy password, the account code) are kept
// encrypted with the machine's data protection key, not as plain text: the registry value and a
// portable installation's "config.ini" hold "dpapi:" followed by the protected bytes in base64.
// The machine scope lets the service, which runs the updates as SYSTEM, read what a user stored.
// A field stored plain (before this form existed) reads as it is; a protected one that this
// machine cannot open (a portable installation carried to another PC) reads empty, so the user
// enters it again.
#pragma once

#include <string>

namespace dw::update {

std::wstring ProtectSecret(const std::wstring& plain);
std::wstring RevealSecret(const std::wstring& stored);

}  // namespace dw::update
