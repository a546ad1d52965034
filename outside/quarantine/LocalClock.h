// The local wall clock as seconds since 1970, the form the suite stores dates in, and its text.
#pragma once

#include <cstdint>
#include <string>

#include "FileSystem.h"

namespace dw::quarantine {

using dw::LocalUnixNow;
// The user's short date and time for seconds since 1970 on the local clock.
std::wstring LocalDateText(int64_t seconds);

}  // namespace dw::quarantine
