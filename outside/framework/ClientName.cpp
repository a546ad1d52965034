// vtframe.dll: the client name; see ClientName.h.
#include "ClientName.h"
#include "FileSystem.h"

#include <windows.h>

namespace dw::framework {
namespace {

// Builds the name by which this process is known on the pipe, from its executable, user and id.
// NamePart cleans the two outside texts before ClientName adds the separators, and turns an empty
// one into "-", so three parts remain even when a lookup fails.
std::wstring NamePart(std::wstring_view text) {
  std::wstring part(text);
  for (wchar_t& unit : part) {
    if (unit == L'@' || unit == L'_' || unit == L'|' || unit < L' ') unit = L'-';
  }
  return part.empty() ? std::wstring(L"-") : part;
}

std::wstring ProgramName() {
  const std::wstring path = ProgramPath();
  if (path.empty()) return {};
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  const size_t dot = name.find_last_of(L'.');
  // A leading dot is kept, as cutting there would leave no name.
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

std::wstring UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

}  // namespace

std::wstring ClientName(std::wstring_view program, std::wstring_view user, unsigned long processId, bool guard) {
  return NamePart(program) + L"@" + NamePart(user) + L"@" + std::to_wstring(processId) +
         (guard ? kMonitorMarker : L"");
}

std::wstring OwnClientName(bool guard) {
  return ClientName(ProgramName(), UserName(), GetCurrentProcessId(), guard);
}

}  // namespace dw::framework
