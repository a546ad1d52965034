// The host's callback slots; see Callbacks.h.
#include "Callbacks.h"

#include <atomic>

namespace dw::core {
namespace {

// Holds the two callbacks without a lock, both null until set; a caller should test and call one
// fetched copy, since a second read may give null.
std::atomic<BehaviorCallback> behaviorCallback{nullptr};
std::atomic<OnExecCallback> onExecCallback{nullptr};

}  // namespace

void SetBehaviorCallback(BehaviorCallback callback) noexcept { behaviorCallback = callback; }
BehaviorCallback GetBehaviorCallback() noexcept { return behaviorCallback; }
void SetOnExecCallback(OnExecCallback callback) noexcept { onExecCallback = callback; }
OnExecCallback GetOnExecCallback() noexcept { return onExecCallback; }

}  // namespace dw::core
