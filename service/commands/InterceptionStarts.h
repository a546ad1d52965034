// Interception that monitors started, counted per monitor: each verified monitor's start is its
// own, released by its own stop or end; interception stops when no start is held any more (and at
// the end of the service). Clients that are not monitors start and stop nothing.
#pragma once

#include <functional>

#include "pipes/ClientConnection.h"

namespace dw::service {

// Records the monitor's start (once, however often it asks) and runs `start`; its result.
bool HoldInterceptionStart(TClientConnection& monitor, const std::function<bool()>& start);
// Lets go of the client's own start. A start whose monitor has lost its standing (foreign code
// was found in it) is not let go of by that client: it lasts until the service stops, so that
// code injected into a guard cannot switch interception off. True when a start was let go of;
// `stop` runs when it was the last one, and its result is then the result.
bool ReleaseInterceptionStart(TClientConnection& client, const std::function<bool()>& stop);
// Whether any start is held (interception is meant to be running).
bool AnyInterceptionStart();

}  // namespace dw::service
