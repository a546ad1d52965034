// Hooks on file changes: writes into protected files and folders, renaming and deleting product files.
#include <windows.h>

#include <atomic>

#include "Asking.h"
#include "HookTargets.h"
#include "ProtectedPlaces.h"
#include "SuiteProcesses.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);

// Information classes of NtSetInformationFile that remove a file from where it was.
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileDispositionInformation = 13;
// Their extended forms, which newer systems use for DeleteFileW and MoveFileExW.
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kFileRenameInformationEx = 65;

using NtWriteFileFn = LONG(NTAPI*)(HANDLE, HANDLE, void*, void*, void*, void*, ULONG, LARGE_INTEGER*, ULONG*);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, void*, void*, ULONG, ULONG);
using NtCloseFn = LONG(NTAPI*)(HANDLE);
using NtDuplicateObjectFn = LONG(NTAPI*)(HANDLE, HANDLE, HANDLE, HANDLE*, ACCESS_MASK, ULONG, ULONG);
using NtCreateFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, void*, LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG,
                                    void*, ULONG);
using NtOpenFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, void*, ULONG, ULONG);

NtWriteFileFn TrueNtWriteFile = nullptr;
NtSetInformationFileFn TrueNtSetInformationFile = nullptr;
NtCloseFn TrueNtClose = nullptr;
NtDuplicateObjectFn TrueNtDuplicateObject = nullptr;
NtCreateFileFn TrueNtCreateFile = nullptr;
NtOpenFileFn TrueNtOpenFile = nullptr;

// Handles whose path matched no file rule. Reading a handle's name costs a kernel round trip
// (about 15 us under Wine, 25 times a 4 KiB write), so each handle is looked at once until it ends.
// Lock-free: a write looks through a few slots; Forget empties the slot of a handle value.
// A handle being looked at is registered first; forgetting it meanwhile marks the registration, and
// a marked handle is not kept, so a verdict taken while the value changed hands is never kept.
//
// A verdict belongs to a handle value only while that value names the file it was taken for. In
// this process a value stops naming a file only when the handle is closed, and comes to name
// another file only when a handle is made; both happen in these native calls, each of which
// forgets the values it ends or makes:
// - NtClose: every close (CloseHandle ends here);
// - NtDuplicateObject with DUPLICATE_CLOSE_SOURCE: the source is closed, copied or not
//   (DuplicateHandle ends here); the value is forgotten whichever process it is in, which at worst
//   costs one more look (not hooked in a suite program's process, see AddFileHooks);
// - NtCreateFile and NtOpenFile: every file, device and socket handle is made by one of them
//   (CreateFileW, ReOpenFile, the socket library); a stale entry can thus never answer for a new
//   file, even when its value was freed in a way this process did not see (below);
// - NtDuplicateObject: the copy it made, which may be a file handle under a freed value.
// Handles of other kinds (events, keys, sections, pipes made by NtCreateNamedPipeFile) are made by
// other calls; none of them is a file any rule names, so an old "unprotected" is right for them,
// and writing to most of them fails in the kernel anyway.
// What a process cannot see: another process closing or placing a handle in it (DuplicateHandle
// with this process as source or target). A value another process freed is forgotten as soon as
// this process opens anything under it; only a handle placed here from outside under such a value
// would inherit its verdict, which takes a second program working with the first. And a thread
// that writes through a handle while another closes and reopens it races the kernel itself: the
// name it was checked under may be gone by the time the write runs, as it would be without a cache.
class UnprotectedHandles {
 public:
  static constexpr int kNone = -1;

  bool Contains(HANDLE handle) const {
    for (const auto& slot : slots_) {
      if (slot.load(std::memory_order_acquire) == handle) return true;
    }
    return false;
  }
  // Registers a look at `handle`; kNone when every registration is taken (the verdict is then not kept).
  int Begin(HANDLE handle) {
    for (int i = 0; i < static_cast<int>(kSlots); ++i) {
      HANDLE expected = nullptr;
      if (looking_[i].compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) return i;
    }
    return kNone;
  }
  void End(int look, HANDLE handle, bool keep) {
    if (look == kNone) return;
    if (keep) {
      auto& slot = slots_[next_.fetch_add(1, std::memory_order_relaxed) % kSlots];
      slot.store(handle, std::memory_order_seq_cst);
      if (looking_[look].load(std::memory_order_seq_cst) != handle) slot.store(nullptr, std::memory_order_seq_cst);
    }
    looking_[look].store(nullptr, std::memory_order_release);
  }
  // Every file open and close passes here, so a slot is only written when it holds the handle:
  // the loads cost next to nothing, and with the orders used a look kept meanwhile is still seen.
  void Forget(HANDLE handle) {
    if (handle == nullptr) return;  // the mark of a free slot: never a handle that was kept
    for (auto& look : looking_) {
      HANDLE expected = handle;
      if (look.load(std::memory_order_seq_cst) == handle) {
        look.compare_exchange_strong(expected, kClosed, std::memory_order_seq_cst);
      }
    }
    for (auto& slot : slots_) {
      HANDLE expected = handle;
      if (slot.load(std::memory_order_seq_cst) == handle) {
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
      }
    }
  }

 private:
  static constexpr unsigned kSlots = 32;
  static inline const HANDLE kClosed = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-7));
  std::atomic<HANDLE> slots_[kSlots] = {};
  std::atomic<HANDLE> looking_[kSlots] = {};
  std::atomic<unsigned> next_{0};
};

UnprotectedHandles unprotected;

// Asks every matched rule in order; false at the first denial.
bool AskMatches(const PlaceMatches& matches) {
  for (size_t i = 0; i < matches.count; ++i) {
    if (!AskWithMode(matches.items[i].mode, matches.items[i].event)) return false;
  }
  return true;
}

bool WriteAllowed(HANDLE file) {
  if (unprotected.Contains(file)) return true;
  const HookScope scope(HookStage::Checking);
  if (!scope.Entered()) return true;  // the library's own pipe writes
  const int look = unprotected.Begin(file);
  HandlePath path;
  const bool named = path.QueryFile(file, Drives());
  const PlaceMatches matches = named ? Places().MatchFileWrite(path.Text()) : PlaceMatches{};
  unprotected.End(look, file, named && matches.count == 0);
  return AskMatches(matches);
}

// Whether the call renames or deletes the file; a disposition that clears the delete flag does not.
bool RemovesFile(const void* information, ULONG length, ULONG informationClass) {
  if (informationClass == kFileRenameInformation || informationClass == kFileRenameInformationEx) return true;
  if (informationClass != kFileDispositionInformation && informationClass != kFileDispositionInformationEx) {
    return false;
  }
  if (information == nullptr || length < 1) return false;  // the call itself fails on this
  // Byte 0 is the delete flag of the plain form and the low byte of the flags of the extended one,
  // whose bit 0 means delete.
  const uint8_t flag = *static_cast<const uint8_t*>(information);
  return informationClass == kFileDispositionInformation ? flag != 0 : (flag & 1) != 0;
}

bool RemovalAllowed(HANDLE file) {
  const HookScope scope(HookStage::Checking);
  if (!scope.Entered()) return true;
  HandlePath path;
  if (!path.QueryFile(file, Drives())) return true;
  return AskMatches(Places().MatchFileRemoval(path.Text()));
}

LONG NTAPI DetourNtWriteFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, void* ioStatus,
                             void* buffer, ULONG length, LARGE_INTEGER* offset, ULONG* key) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (!WriteAllowed(file)) return kAccessDenied;
  return TrueNtWriteFile(file, event, apcRoutine, apcContext, ioStatus, buffer, length, offset, key);
}

LONG NTAPI DetourNtSetInformationFile(HANDLE file, void* ioStatus, void* information, ULONG length,
                                      ULONG informationClass) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (RemovesFile(information, length, informationClass) && !RemovalAllowed(file)) return kAccessDenied;
  return TrueNtSetInformationFile(file, ioStatus, information, length, informationClass);
}

// Forgotten before the close, so that no verdict outlives it, and again after it, for a look that
// another thread kept in between (see UnprotectedHandles).
LONG NTAPI DetourNtClose(HANDLE handle) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  unprotected.Forget(handle);
  const LONG status = TrueNtClose(handle);
  unprotected.Forget(handle);
  return status;
}

// Also the injection hooks' check (HookInjection.cpp): taking a handle out of a suite program
// would let another program speak as it. One detour serves both, since a function is patched once.
LONG NTAPI DetourNtDuplicateObject(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                                   ACCESS_MASK access, ULONG attributes, ULONG options) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  if (IntrusionRefused(sourceProcess, __builtin_return_address(0))) return kAccessDenied;
  const bool closesSource = (options & DUPLICATE_CLOSE_SOURCE) != 0;
  if (closesSource) unprotected.Forget(source);
  const LONG status = TrueNtDuplicateObject(sourceProcess, source, targetProcess, target, access, attributes, options);
  if (closesSource) unprotected.Forget(source);
  if (status >= 0 && target != nullptr) unprotected.Forget(*target);
  return status;
}

LONG NTAPI DetourNtCreateFile(HANDLE* file, ACCESS_MASK access, void* attributes, void* ioStatus,
                              LARGE_INTEGER* allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                              ULONG options, void* extended, ULONG extendedLength) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const LONG status = TrueNtCreateFile(file, access, attributes, ioStatus, allocation, fileAttributes, share,
                                       disposition, options, extended, extendedLength);
  if (status >= 0 && file != nullptr) unprotected.Forget(*file);
  return status;
}

LONG NTAPI DetourNtOpenFile(HANDLE* file, ACCESS_MASK access, void* attributes, void* ioStatus, ULONG share,
                            ULONG options) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  const LONG status = TrueNtOpenFile(file, access, attributes, ioStatus, share, options);
  if (status >= 0 && file != nullptr) unprotected.Forget(*file);
  return status;
}

}  // namespace

void AddFileHooks(HookPlan& plan, bool windows9x) noexcept {
  if (windows9x) return;  // the 9x family has no native API to hook
  AddHook(plan, L"ntdll.dll", "NtWriteFile", &DetourNtWriteFile, TrueNtWriteFile);
  // The calls that end a handle or make one, so that the cache of unprotected handles follows them.
  AddHook(plan, L"ntdll.dll", "NtClose", &DetourNtClose, TrueNtClose);
  // A suite program's own process keeps every right it has and carries none of the injection
  // hooks, this one among them (AddProcessHooks, which runs first, has told which process this is);
  // there the cache follows closes and opens, and a value the program frees by DuplicateHandle is
  // its own business: no other program can put code into it to play with its handles.
  if (!ThisProcessIsSuite()) {
    AddHook(plan, L"ntdll.dll", "NtDuplicateObject", &DetourNtDuplicateObject, TrueNtDuplicateObject);
  }
  AddHook(plan, L"ntdll.dll", "NtCreateFile", &DetourNtCreateFile, TrueNtCreateFile);
  AddHook(plan, L"ntdll.dll", "NtOpenFile", &DetourNtOpenFile, TrueNtOpenFile);
  AddHook(plan, L"ntdll.dll", "NtSetInformationFile", &DetourNtSetInformationFile, TrueNtSetInformationFile);
}

}  // namespace dw::hook
