// The engine's per-process settings and handlers; see EngineState.h.
#include "EngineState.h"

#include "SignatureStore.h"

namespace dw::engine {

EngineState& EngineState::Instance() {
  static EngineState state;
  return state;
}

ScanConfig EngineState::Config() const {
  std::lock_guard guard(lock_);
  return config_;
}

void EngineState::Change(const std::function<void(ScanConfig&)>& change) {
  std::lock_guard guard(lock_);
  change(config_);
}

ScanRun EngineState::NewRun() const {
  return ScanRun(Config(), SignatureStore::Instance().Current(), message_.load(), infection_.load());
}

}  // namespace dw::engine
