// vtframe.dll: no exception leaves an export; each returns its failure value instead.
#pragma once

#include <utility>

namespace dw::framework {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

}  // namespace dw::framework
