// The vendor's web addresses; see VendorLinks.h.
#include "VendorLinks.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "ConsoleValues.h"
#include "ProductStore.h"

namespace dw::console {
namespace {

// Resolves one address from a bar-separated setting and hands targets to the shell, keeping no
// state between calls.
constexpr wchar_t kDefaultRedirect[] = L"http://www.vantrel.com/redirect.php";

}  // namespace

std::wstring RedirectAddress() {
  const std::vector<std::wstring> fields = BarFields(store::ReadSetting(L"RedirectAddress"));
  return !fields.empty() && !fields[0].empty() ? fields[0] : kDefaultRedirect;
}

void OpenWithShell(const std::wstring& target) {
  ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace dw::console
