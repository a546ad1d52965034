// The program paths that have a rule stored under the product key's "Rules" (the value names),
// upper-cased as the rule model names them, blank names left out.
#pragma once

#include <string>
#include <vector>

namespace dw::console {

std::vector<std::wstring> StoredRulePaths();

}  // namespace dw::console
