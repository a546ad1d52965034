// The account the running process acts as, in the forms security descriptors are written with.
#pragma once

#include <string>

namespace dw {

// "S-1-5-..." of the user in the process token; empty when the token cannot tell.
std::wstring OwnUserSidText();

}  // namespace dw
