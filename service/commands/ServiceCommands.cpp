// The commands the service carries out itself; see ServiceCommands.h.
#include "ServiceCommands.h"

#include "CommandGroups.h"

namespace dw::service {

// Offers a command code to five groups of handlers in turn and returns the first reply, and
// separately tells which codes are reserved. The dispatch does not consult that test itself.
bool IsReservedCode(uint8_t code) {
  switch (code) {
    case 0: case 16: case 22: case 57: case 132:
      return true;
    default:
      return (code >= 66 && code <= 69) || (code >= 77 && code <= 79) || (code >= 87 && code <= 89) ||
             (code >= 104 && code <= 109) || (code >= 121 && code <= 130) || (code >= 143 && code <= 149) ||
             (code >= 165 && code <= 168) || (code >= 170 && code <= 175) || code > 176;
  }
}

std::optional<std::wstring> RunServiceCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  using Group = std::optional<std::wstring> (*)(uint8_t, TCommandContext&, const Arguments&);
  for (const Group group : {&RunLibraryCommand, &RunClientCommand, &RunUpdateJobCommand, &RunFileCommand,
                            &RunIdsLogCommand}) {
    // An engaged optional ends the search even when its text is empty, so a code handled by two
    // groups gets the earlier one's reply.
    if (auto reply = group(code, context, arguments)) return reply;
  }
  return std::nullopt;
}

}  // namespace dw::service
