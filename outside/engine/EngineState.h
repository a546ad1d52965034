// What the engine's callers have set: the scan settings and the handlers. The handlers are one per
// process; the settings are kept per profile, which each thread selects (profile 0, the
// process-wide one, unless it selected another). Scans copy the settings when they start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "ScanConfig.h"
#include "ScanRun.h"

namespace dw::engine {

class EngineState {
 public:
  static EngineState& Instance();

  // The calling thread's profile from now on.
  static void SelectProfile(uint32_t profile);
  void ReleaseProfile(uint32_t profile);

  // The settings of the calling thread's profile.
  ScanConfig Config() const;
  // Runs change(config) on the calling thread's profile under the lock.
  void Change(const std::function<void(ScanConfig&)>& change);

  void SetMessageHandler(MessageHandler handler) { message_.store(handler); }
  void SetInfectionHandler(InfectionHandler handler) { infection_.store(handler); }

  // A run with the current settings, signatures and handlers.
  ScanRun NewRun() const;

 private:
  // The profile the calling thread selected, under the lock: profile 0's settings when it has none.
  const ScanConfig& SelectedLocked() const;

  mutable std::mutex lock_;
  ScanConfig config_;
  std::map<uint32_t, ScanConfig> profiles_;
  std::atomic<MessageHandler> message_{nullptr};
  std::atomic<InfectionHandler> infection_{nullptr};
};

}  // namespace dw::engine
