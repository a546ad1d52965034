// quarantine.dll's exports as the tests call them.
#pragma once

#include <string>

#include "OutsideExports.h"
#include "QuarantineApi.h"

namespace dwtest {

struct QuarantineLibrary : BoundExports<dw::quarantine::Exports> {
  using BoundExports::BoundExports;

  // A text the library handed out, copied and given back.
  std::wstring Take(wchar_t* text) const {
    if (!text) return L"<null>";
    std::wstring copy = text;
    FreeMemQuarantine(text);
    return copy;
  }
};

}  // namespace dwtest
