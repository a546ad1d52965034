// The update library as the console binds it: once per process, at its first use. The framework
// library (vtframe.dll) serves when the service's pipe is ready and it carries the update
// operations; otherwise the update library (vtrefresh.dll) of the program folder is loaded. A
// missing library or function leaves its pointer null, and every operation then reports failure.
#pragma once

#include <windows.h>

#include <string>

#include "VtRefreshApi.h"

namespace dw::console {

class TUpdateBinding {
 public:
  static TUpdateBinding& Instance();

  bool Loaded() const { return module_ != nullptr; }
  bool FromFramework() const { return fromFramework_; }
  const update::Exports& Api() const { return api_; }
  // The copy of a text the library handed out, which is given back to it.
  std::wstring Take(wchar_t* text) const;

 private:
  TUpdateBinding();

  HMODULE module_ = nullptr;  // stays loaded: the library's worker may call back until the end
  bool fromFramework_ = false;
  update::Exports api_;
};

// The product key the update library stores under, chosen by the program's executable name.
std::wstring UpdateRegistryKey(const std::wstring& executableName);

}  // namespace dw::console
