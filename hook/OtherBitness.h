// Processes of the other bitness on 64-bit Windows. The library of this build cannot be loaded into
// them, so the injector of their bitness, shipped beside the library, loads its own library there.
// The 64-bit suite ships the 32-bit library and injector under names ending in "32"; seen from the
// 32-bit side, the 64-bit ones carry the plain names.
#pragma once

#include <windows.h>

namespace dw::inject {

#if defined(_WIN64)
inline constexpr wchar_t kOtherLibraryName[] = L"vthook32.dll";
inline constexpr wchar_t kOtherInjectorName[] = L"vtinject32.exe";
#else
inline constexpr wchar_t kOtherLibraryName[] = L"vthook.dll";
inline constexpr wchar_t kOtherInjectorName[] = L"vtinject.exe";
#endif

// The injector's exit codes.
inline constexpr DWORD kInjectorDone = 0;        // every process has the library, or has ended
inline constexpr DWORD kInjectorFailed = 1;      // some process could not be given it
inline constexpr DWORD kInjectorBadArguments = 2;

// Starts a process, not suspended, from `commandLine` (which it may change). The hook library passes
// its own unhooked process creation, so that the injector is not handed a library in turn.
using ProcessStarter = bool (*)(wchar_t* commandLine, PROCESS_INFORMATION& information);
bool StartPlainProcess(wchar_t* commandLine, PROCESS_INFORMATION& information) noexcept;

enum class InjectorRun {
  NotShipped,  // no injector of the other bitness beside the library (a 32-bit suite)
  Done,        // it exited with kInjectorDone
  Failed,      // it could not be started, failed, or did not end in time
};

// Runs the other injector found in `folder` (ending in a separator) as "<injector> <arguments>" and
// waits up to `timeoutMs` for it.
InjectorRun RunOtherInjector(const wchar_t* folder, const wchar_t* arguments, ProcessStarter start,
                             DWORD timeoutMs) noexcept;

// The folder part of `path`, up to and with its last separator, into `out`; false when it has none
// or it does not fit.
bool FolderOf(const wchar_t* path, wchar_t* out, size_t capacity) noexcept;

}  // namespace dw::inject
