// Stand-ins for the system functions that Windows XP and 2000 lack but that code we link in
// imports by name: a program whose import table names a function its kernel32 does not have is
// refused at start with "entry point not found". The threads library of the compiler
// (winpthreads) imports GetTickCount64, so every program using std::thread or std::mutex would
// carry it.
//
// Each stand-in is defined as the import pointer itself (`__imp_` + the decorated name), so that
// the linker takes ours and no import of the function is written. The pointer first leads to a
// binder that looks the real function up at run time and uses it where the system has it (Vista
// and later); older systems get the equivalent built from what they have.
//
// This file is compiled into every deliverable (dw_program, dw_library) rather than into a
// static library: an archive member is linked only when something already asks for one of its
// names, and the threads library, which asks, comes after our libraries on the link line.
#include "LegacyImports.h"

namespace dw {

ULONGLONG ExtendTickCount(ULONGLONG previous, DWORD low) {
  ULONGLONG now = (previous & ~0xFFFFFFFFull) | low;
  if (now < previous) {
    if (previous - now < 0x80000000ull) return previous;  // a late reader, not a wrap
    now += 0x100000000ull;
  }
  return now;
}

}  // namespace dw

namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI ExtendedTickCount() {
  static volatile LONGLONG last = 0;
  const DWORD low = GetTickCount();
  LONGLONG seen = __atomic_load_n(&last, __ATOMIC_ACQUIRE);
  for (;;) {
    const ULONGLONG now = dw::ExtendTickCount(static_cast<ULONGLONG>(seen), low);
    if (now == static_cast<ULONGLONG>(seen)) return now;
    if (__atomic_compare_exchange_n(&last, &seen, static_cast<LONGLONG>(now), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      return now;
    }
  }
}

ULONGLONG WINAPI BindTickCount64();

}  // namespace

// The import pointers. i686 names carry the leading underscore and the stdcall decoration.
#if defined(__x86_64__)
#define DW_IMPORT_NAME(plain, decorated) "__imp_" plain
#else
#define DW_IMPORT_NAME(plain, decorated) "__imp__" decorated
#endif

extern "C" {
TickCount64Fn dwGetTickCount64Import __asm__(DW_IMPORT_NAME("GetTickCount64", "GetTickCount64@0")) =
    BindTickCount64;
}

namespace {

ULONGLONG WINAPI BindTickCount64() {
  // Binding twice from two threads stores the same pointer twice: no lock needed.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto system =
      kernel ? reinterpret_cast<TickCount64Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")))
             : nullptr;
  const TickCount64Fn chosen = system ? system : ExtendedTickCount;
  __atomic_store_n(&dwGetTickCount64Import, chosen, __ATOMIC_RELEASE);
  return chosen();
}

}  // namespace
