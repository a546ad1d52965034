// The engine's per-process settings and handlers; see EngineState.h.
#include "EngineState.h"

#include "SignatureStore.h"

namespace dw::engine {

EngineState& EngineState::Instance() {
  static EngineState state;
  return state;
}

namespace {
thread_local uint32_t tProfile = 0;
}  // namespace

void EngineState::SelectProfile(uint32_t profile) { tProfile = profile; }

void EngineState::ReleaseProfile(uint32_t profile) {
  std::lock_guard guard(lock_);
  profiles_.erase(profile);
}

const ScanConfig& EngineState::SelectedLocked() const {
  if (tProfile == 0) return config_;
  const auto found = profiles_.find(tProfile);
  return found == profiles_.end() ? config_ : found->second;
}

ScanConfig EngineState::Config() const {
  std::lock_guard guard(lock_);
  return SelectedLocked();
}

void EngineState::Change(const std::function<void(ScanConfig&)>& change) {
  std::lock_guard guard(lock_);
  if (tProfile == 0) {
    change(config_);
    return;
  }
  // A profile begins as a copy of the process-wide settings when it is first changed.
  change(profiles_.try_emplace(tProfile, config_).first->second);
}

ScanRun EngineState::NewRun() const {
  return ScanRun(Config(), SignatureStore::Instance().Current(), message_.load(), infection_.load());
}

}  // namespace dw::engine
