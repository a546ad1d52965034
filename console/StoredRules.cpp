// Paths of the stored rules; see StoredRules.h.
#include "StoredRules.h"

#include "ProductStore.h"
#include "RulesHelper.h"

namespace dw::console {

namespace {

bool IsBlank(const std::wstring& text) { return text.find_first_not_of(L" \t") == std::wstring::npos; }

}  // namespace

std::vector<std::wstring> StoredRulePaths() {
  std::vector<std::wstring> paths;
  for (const std::wstring& name : store::RuleNames()) {
    if (!IsBlank(name)) paths.push_back(UpperPath(name));
  }
  return paths;
}

}  // namespace dw::console
