// What the user chose in the alert dialog.
#pragma once

namespace dw::guard {

enum class AlertChoice { None, Allow, AlwaysAllow, Deny, AlwaysDeny, Quarantine };

}  // namespace dw::guard
