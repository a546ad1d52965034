// Creation of the notifier's event; see OnExecEvent.h.
#include "OnExecEvent.h"

#include <windows.h>
#include <sddl.h>

#include "OnExecEventName.h"

namespace dw::notifier {
namespace {

// SYSTEM and Administrators: all rights; Everyone: SYNCHRONIZE (0x00100000) only.
constexpr wchar_t kEventAccess[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)";

}  // namespace

ScopedHandle CreateOnExecEvent() noexcept {
  ScopedLocalMemory descriptor;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventAccess, SDDL_REVISION_1, &raw, nullptr)) {
    return {};
  }
  descriptor.Reset(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
  ScopedHandle event;
  for (const wchar_t* name : kOnExecEventNames) {
    event.Reset(CreateEventW(&attributes, FALSE, FALSE, name));
    if (event) break;
  }
  return event;
}

}  // namespace dw::notifier
