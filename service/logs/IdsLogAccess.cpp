// Who may do what with the shared IDS log; see IdsLogAccess.h.
#include "IdsLogAccess.h"

#include "Protocol.h"

namespace dw::service {

bool IdsLogAllows(uint8_t code, const TIdsLogCaller& caller) {
  switch (static_cast<Command>(code)) {
    case Command::OpenIdsLog:
    case Command::IdsLogLastId:
    case Command::IdsLogDate:
    case Command::IdsLogEvent:
    case Command::IdsLogFileName:
    case Command::IdsLogProcessId:
    case Command::IdsLogInfection:
      return caller.Monitor || caller.Administrator;
    case Command::AddIdsLogRow:
      return caller.Monitor;
    case Command::DeleteIdsLogRow:
    case Command::ClearIdsLog:
    case Command::SetRecordsLimit:
      return caller.Monitor && caller.Administrator;
    default:
      return false;
  }
}

}  // namespace dw::service
