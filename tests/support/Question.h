// Test support: one question a hooked process asked the core, as the behaviour callback saw it.
#pragma once

#include <windows.h>

#include <ostream>

namespace dw::test {

struct Question {
  int event;
  DWORD processId;
  bool operator==(const Question&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Question& q) {
  return out << "(" << q.event << ", " << q.processId << ")";
}

}  // namespace dw::test
