// The notifier's event; see OnExecEvent.h.
#include "OnExecEvent.h"

#include <windows.h>

#include "OnExecEventName.h"
#include "PrivateEvent.h"

namespace dw::notifier {

ScopedHandle OpenOnExecEvent() noexcept try {
  for (const wchar_t* name : kOnExecEventNames) {
    ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    if (event) return event;
  }
  PrivateEvent made = CreatePrivateEvent(kOnExecEventNames, sizeof(kOnExecEventNames) / sizeof(kOnExecEventNames[0]));
  return std::move(made.Handle);
} catch (...) {
  return {};
}

}  // namespace dw::notifier
