// vtframe.dll: comparing file names without regard to case, with calls every supported Windows has.
#pragma once

#include <windows.h>

#include <string>

namespace dw::framework {

inline std::wstring UpperText(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

inline bool SameTextIgnoringCase(const std::wstring& left, const std::wstring& right) {
  return left.size() == right.size() && UpperText(left) == UpperText(right);
}

}  // namespace dw::framework
