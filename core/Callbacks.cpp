// The host's callback slots; see Callbacks.h.
#include "Callbacks.h"

#include <atomic>

namespace dw::core {
namespace {

std::atomic<BehaviourCallback> behaviourCallback{nullptr};
std::atomic<OnExecCallback> onExecCallback{nullptr};

}  // namespace

void SetBehaviourCallback(BehaviourCallback callback) noexcept { behaviourCallback = callback; }
BehaviourCallback GetBehaviourCallback() noexcept { return behaviourCallback; }
void SetOnExecCallback(OnExecCallback callback) noexcept { onExecCallback = callback; }
OnExecCallback GetOnExecCallback() noexcept { return onExecCallback; }

}  // namespace dw::core
