// What the engine's callers have set: the scan settings and the handlers. One per process,
// shared by every thread; scans copy the settings when they start.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "ScanConfig.h"
#include "ScanRun.h"

namespace dw::engine {

class EngineState {
 public:
  static EngineState& Instance();

  ScanConfig Config() const;
  // Runs change(config) under the lock.
  void Change(const std::function<void(ScanConfig&)>& change);

  void SetMessageHandler(MessageHandler handler) { message_.store(handler); }
  void SetInfectionHandler(InfectionHandler handler) { infection_.store(handler); }

  // A run with the current settings, signatures and handlers.
  ScanRun NewRun() const;

 private:
  mutable std::mutex lock_;
  ScanConfig config_;
  std::atomic<MessageHandler> message_{nullptr};
  std::atomic<InfectionHandler> infection_{nullptr};
};

}  // namespace dw::engine
