// The program's own command line split into its arguments, as the shell splits it.
#pragma once

#include <string>
#include <vector>

namespace dw {

// The arguments after the program's name; empty when the line cannot be split.
std::vector<std::wstring> ProgramArguments();

}  // namespace dw
