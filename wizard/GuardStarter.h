// Starts the guard "vtdwsentry.exe" for the wizard, once: not while a guard runs (its mutex
// "vantrel_dwsentry" exists), nor while the guard the wizard started is still on its way to
// creating that mutex.
#pragma once

#include <string>

#include "Handle.h"

namespace dw::wizard {

class TGuardStarter {
 public:
  explicit TGuardStarter(std::wstring guardPath) : guardPath_(std::move(guardPath)) {}

  // True when a guard was started now.
  bool StartOnce();

 private:
  std::wstring guardPath_;
  ScopedHandle started_;  // the guard this wizard started
};

}  // namespace dw::wizard
