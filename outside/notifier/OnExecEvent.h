// The event that vtexec.exe signals at every process start.
#pragma once

#include "Handle.h"

namespace dw::notifier {

// The event under its global name, else under its plain name, with the right to set it. The
// host of the watcher makes it before it starts this service (manual reset, open only to SYSTEM,
// the Administrators and the host's account), and the watcher resets it itself, so that no other
// program can use a signal up or silence it; the notifier only sets it. Run on its own (no host
// made it), the notifier makes the same kind of event. Invalid when neither name works.
ScopedHandle OpenOnExecEvent() noexcept;

}  // namespace dw::notifier
