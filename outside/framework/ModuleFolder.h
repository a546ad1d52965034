// vtframe.dll: the folder this library was loaded from, where the suite's programs lie beside it.
#pragma once

#include <string>

namespace dw::framework {

// With a trailing backslash; empty when it cannot be told.
std::wstring LibraryFolder();

}  // namespace dw::framework
