// The alert dialog `TDialogs`: shows the program that tries to dial (or starts and looks like a
// dialer), the diagnosis and an explanation, and lets the user allow or deny it once or always,
// or put it into the quarantine.
#pragma once

#include <string>

#include "AlertChoice.h"
#include "Decisions.h"

namespace dw::guard {

// Shows the dialog modally on the calling thread (a callback thread of the interception library)
// and returns the user's choice; AlertChoice::None when the dialog was closed without one.
AlertChoice ShowAlert(const std::wstring& programFolder, const AlertRequest& request);

}  // namespace dw::guard
