// The program's arguments; see CommandLine.h.
#include "CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include "Handle.h"

namespace dw {

// Lets the system split the process's command line and copies out every piece after the first; an
// owner object holds the list, which the caller must free.
std::vector<std::wstring> ProgramArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  const ScopedLocalMemory owned(list);
  for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
  return arguments;
}

}  // namespace dw
