// Declares a table of an outside library's exports as members found by name when the table is
// made: DW_EXPORT(Name, Result(Args...)) inside a struct derived from ExportTable.
#pragma once

#include <gtest/gtest.h>

#include "OutsideLibrary.h"

namespace dwtest {

class ExportTable {
 public:
  explicit ExportTable(const OutsideLibrary& dll) : dll_(dll) {}
  // Whether every declared export was found.
  bool Complete() const { return complete_; }

 protected:
  template <typename Signature>
  typename Stdcall<Signature>::Type Find(const char* name) {
    auto function = dll_.Export<Signature>(name);
    if (!function) {
      complete_ = false;
      ADD_FAILURE() << "missing export " << name;
    }
    return function;
  }

 private:
  const OutsideLibrary& dll_;
  bool complete_ = true;
};

}  // namespace dwtest

#define DW_EXPORT(name, ...) ::dwtest::Stdcall<__VA_ARGS__>::Type name = Find<__VA_ARGS__>(#name)
