// The host's two callback slots, shared by the exports that fill them and the threads that call them.
#pragma once

#include "CoreApi.h"

namespace dw::core {

// Each slot is one pointer-sized atomic store: a replacement takes effect for the next question,
// while a call already under way finishes with the callback it started with.
void SetBehaviorCallback(BehaviorCallback callback) noexcept;
BehaviorCallback GetBehaviorCallback() noexcept;
void SetOnExecCallback(OnExecCallback callback) noexcept;
OnExecCallback GetOnExecCallback() noexcept;

}  // namespace dw::core
