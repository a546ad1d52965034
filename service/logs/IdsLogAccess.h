// Who may do what with the shared IDS log. The log is the guards' record of interception: only a
// monitor adds rows; only an administrator working as a monitor deletes rows, empties the log or
// sets how many rows it keeps; monitors and administrators read it and open it.
#pragma once

#include <cstdint>

namespace dw::service {

// What the service knows of the client that sent an IDS log command.
struct TIdsLogCaller {
  bool Monitor = false;        // a suite program that connected as a monitor
  bool Administrator = false;  // its token holds an enabled Administrators membership
};

// Whether the caller may run the IDS log command `code` (131 to 142); false for other codes.
bool IdsLogAllows(uint8_t code, const TIdsLogCaller& caller);

}  // namespace dw::service
