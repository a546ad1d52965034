// Which processes run one of the suite's programs: a program whose file lies in the product folder
// (the folder of the hook library, or below it). The hook library refuses other programs any way
// of putting code into such a process (see HookInjection.cpp).
//
// The image path of a process is taken from the kernel (the file its image section was made from),
// never from the process's own loader data, which the process itself can rewrite; short (8.3)
// names are expanded so that both forms of a path compare equal.
//
// Error contract: nothing throws. A process or thread whose program cannot be told yields
// TargetKind::Unknown. Win32 and ntdll only; this code runs inside every hooked process.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace dw::hook {

enum class TargetKind {
  Self,     // the calling process itself
  Suite,    // another process running one of the suite's programs
  Other,    // another process running any other program (or a handle the system will refuse anyway)
  Unknown,  // its program cannot be told
};

// What the hook does with an operation that would put code or data into another process.
// The caller's own process passes; a suite program keeps every right it has; the hook library's own
// work (passing itself on to a child) is not the program's; everyone else is refused a suite
// program, and a target that cannot be told apart from one.
inline bool RefusesIntrusion(bool callerIsSuite, bool ownWork, TargetKind target) noexcept {
  if (callerIsSuite || ownWork) return false;
  return target == TargetKind::Suite || target == TargetKind::Unknown;
}

// Whether `path` (lower-case, long form, drive-letter form) lies in `productFolder` (lower-case,
// long form, ending in a backslash). An empty product folder holds nothing.
bool LiesInFolder(std::wstring_view path, std::wstring_view productFolder) noexcept;

// Reads the product folder from the protected places and whether this process runs one of the
// suite's programs. Call once, after BuildProtectedPlaces and before any of the hooks that ask
// below is installed.
void InitSuiteProcesses() noexcept;

// Whether this process runs one of the suite's programs (after InitSuiteProcesses).
bool ThisProcessIsSuite() noexcept;

// What the process behind `process` (a handle with any rights) runs.
TargetKind KindOfProcess(HANDLE process) noexcept;

// What the process of the thread behind `thread` (a handle with any rights) runs.
TargetKind KindOfThread(HANDLE thread) noexcept;

}  // namespace dw::hook
