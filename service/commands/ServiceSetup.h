// Connects the transport to the command protocol and the callbacks, once, before any listener runs.
#pragma once

namespace dw::service {

void InstallServiceParts();

}  // namespace dw::service
