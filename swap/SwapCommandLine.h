// What the replacement tool is asked to do, read from its command line: restart a service
// ("/R=<name>"), start the guard ("/RUNGUARD") and install from a folder ("/TEMP=<folder>"), in the
// order given. The command line is outside input: only so many arguments are looked at, and an
// argument or value beyond its bound is ignored like an unknown one.
#pragma once

#include <string>
#include <vector>

namespace dw::swap {

enum class SwapActionKind { RestartService, StartGuard, InstallFromFolder };

struct SwapAction {
  SwapActionKind Kind;
  std::wstring Value;  // the service name, or the folder with its trailing "\"; empty for the guard
};

inline constexpr size_t kMaxArguments = 32;
inline constexpr size_t kMaxArgumentLength = 1024;
inline constexpr size_t kMaxServiceNameLength = 256;  // the service control manager's own limit

// The actions of the arguments (program name not included). No arguments at all means installing
// from `defaultFolder`.
std::vector<SwapAction> ReadSwapActions(const std::vector<std::wstring>& arguments, const std::wstring& defaultFolder);

}  // namespace dw::swap
