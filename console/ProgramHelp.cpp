// The program help; see ProgramHelp.h.
#include "ProgramHelp.h"

#include <windows.h>

#include "ConsoleValues.h"
#include "VendorLinks.h"

namespace dw::console {

void OpenProgramHelp(const std::wstring& programFolder, const std::wstring& languageCode) {
  for (const std::wstring& name : {languageCode + L".chm", std::wstring(L"en-us.chm")}) {
    const std::wstring path = programFolder + name;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      OpenWithShell(L"\"" + path + L"\"");
      return;
    }
  }
  OpenWithShell(WebLink(RedirectAddress(), languageCode, L"help", SkinRefer(programFolder)));
}

}  // namespace dw::console
