// An outside library's public export table bound from the library a test loaded: the tests call
// exactly the list the programs bind, and a listed export the library lacks fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "OutsideLibrary.h"

namespace dwtest {

template <typename Table>
class BoundExports : public Table {
 public:
  explicit BoundExports(const OutsideLibrary& dll) {
    const std::string missing = this->Bind(dll.Module());
    complete_ = missing.empty();
    if (!complete_) ADD_FAILURE() << "missing exports: " << missing;
  }
  // Whether every listed export was found.
  bool Complete() const { return complete_; }

 private:
  bool complete_ = false;
};

}  // namespace dwtest
