// The setting "Connection"; see ConnectionSetting.h.
#include "ConnectionSetting.h"

#include "BehaviorEvents.h"
#include "SecretField.h"

namespace dw::console {

namespace {

// Splits the stored proxy value into the dialog's entries, checks them and joins them again.
// CheckConnectionEntries has to answer Complete before FormatConnectionSetting is used, because
// the fields are joined without escaping. Only the password is transformed, on the way in and on
// the way out.
constexpr wchar_t kProxyMarker[] = L"|ID_PROXY|";
constexpr wchar_t kAuthenticationMarker[] = L"|ID_AUTHENTICATION|";
constexpr size_t kFieldCount = 7;

bool HasBar(const std::wstring& text) { return text.find(L'|') != std::wstring::npos; }

}  // namespace

ConnectionEntries ParseConnectionSetting(const std::wstring& value) {
  ConnectionEntries entries;
  if (value.empty() || value.front() != L'|' || value.back() != L'|') return entries;
  entries.useProxy = value.find(kProxyMarker) != std::wstring::npos;
  entries.authenticate = value.find(kAuthenticationMarker) != std::wstring::npos;
  std::wstring rest = value;
  std::wstring fields[kFieldCount];
  for (std::wstring& field : fields) field = NextField(rest);
  entries.host = fields[2];
  entries.port = fields[3];
  entries.user = fields[4];
  entries.password = update::RevealSecret(fields[5]);
  return entries;
}

ConnectionCheck CheckConnectionEntries(const ConnectionEntries& entries) {
  // Entries are required only while the proxy is on. Bars are refused even when it is off, since
  // FormatConnectionSetting writes the entries either way.
  if (entries.useProxy && (entries.host.empty() || entries.port.empty())) return ConnectionCheck::MissingEntry;
  if (entries.useProxy && entries.authenticate && (entries.user.empty() || entries.password.empty())) {
    return ConnectionCheck::MissingEntry;
  }
  // The protected password is base64 text and never holds a bar; the other entries are stored as typed.
  if (HasBar(entries.host) || HasBar(entries.port) || HasBar(entries.user)) return ConnectionCheck::BarInEntry;
  return ConnectionCheck::Complete;
}

std::wstring FormatConnectionSetting(const ConnectionEntries& entries) {
  const std::wstring password = update::ProtectSecret(entries.password);
  // Only one of the two being empty means that protection failed; an empty password is valid and
  // stays an empty field.
  if (password.empty() != entries.password.empty()) return {};
  // With the proxy on, no authentication, host "proxy" and port "8080" this gives
  // "|ID_PROXY||proxy|8080|||ID_BASIC|".
  return std::wstring(L"|") + (entries.useProxy ? L"ID_PROXY" : L"") + L"|" +
         (entries.authenticate ? L"ID_AUTHENTICATION" : L"") + L"|" + entries.host + L"|" + entries.port + L"|" +
         entries.user + L"|" + password + L"|ID_BASIC|";
}

}  // namespace dw::console
