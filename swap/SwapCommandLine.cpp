// The replacement tool's command line; see SwapCommandLine.h.
#include "SwapCommandLine.h"

#include <windows.h>

#include "FileSystem.h"

namespace dw::swap {
namespace {

// Turns the arguments into an ordered list of actions, matching switch names without regard to
// case. Each argument is either the bare guard switch or split at its first "=" into a trimmed
// name and an untouched value. Whatever fails a check is passed over, and the rest are still read.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool SameText(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

}  // namespace

std::vector<SwapAction> ReadSwapActions(const std::vector<std::wstring>& arguments, const std::wstring& defaultFolder) {
  std::vector<SwapAction> actions;
  // Only a truly empty command line gets the default: if every argument is ignored, the result is
  // an empty list and nothing is installed.
  if (arguments.empty()) {
    actions.push_back({SwapActionKind::InstallFromFolder, WithBackslash(defaultFolder)});
    return actions;
  }
  for (size_t i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
    const std::wstring& argument = arguments[i];
    if (argument.size() > kMaxArgumentLength) continue;
    if (SameText(argument, L"/RUNGUARD")) {
      actions.push_back({SwapActionKind::StartGuard, {}});
      continue;
    }
    // Later equals signs stay in the value: "/TEMP=C:\a=b" gives the folder "C:\a=b\".
    const size_t equals = argument.find(L'=');
    if (equals == std::wstring::npos) continue;
    const std::wstring name = Trimmed(argument.substr(0, equals));
    const std::wstring value = argument.substr(equals + 1);
    if (value.empty()) continue;
    if (SameText(name, L"/R")) {
      // A service name has no slashes; anything longer or stranger names no service of this machine.
      if (value.size() <= kMaxServiceNameLength && value.find_first_of(L"\\/") == std::wstring::npos) {
        actions.push_back({SwapActionKind::RestartService, value});
      }
    } else if (SameText(name, L"/TEMP")) {
      actions.push_back({SwapActionKind::InstallFromFolder, WithBackslash(value)});
    }
  }
  return actions;
}

}  // namespace dw::swap
