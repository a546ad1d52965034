// Hooks on file changes: writes into protected files and folders, renaming and deleting product files.
#include <windows.h>

#include <atomic>

#include "Asking.h"
#include "HookTargets.h"
#include "ProtectedPlaces.h"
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

NtWriteFileFn TrueNtWriteFile = nullptr;
NtSetInformationFileFn TrueNtSetInformationFile = nullptr;
NtCloseFn TrueNtClose = nullptr;

// Handles whose path matched no file rule. Reading a handle's name costs a kernel round trip
// (about 15 us under Wine, 25 times a 4 KiB write), so each handle is looked at once until it is
// closed. Lock-free: a write looks through a few slots; NtClose empties the slot of its handle.
// A handle being looked at is registered first; closing it meanwhile marks the registration, and a
// marked handle is not kept, so a handle value closed and reused never inherits another verdict.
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
  void Forget(HANDLE handle) {
    for (auto& look : looking_) {
      HANDLE expected = handle;
      look.compare_exchange_strong(expected, kClosed, std::memory_order_seq_cst);
    }
    for (auto& slot : slots_) {
      HANDLE expected = handle;
      slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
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

LONG NTAPI DetourNtClose(HANDLE handle) {
  const InFlightCall inFlight;  // keeps the library loaded until this call returns
  unprotected.Forget(handle);
  return TrueNtClose(handle);
}

}  // namespace

void AddFileHooks(HookPlan& plan, bool windows9x) noexcept {
  if (windows9x) return;  // the 9x family has no native API to hook
  AddHook(plan, L"ntdll.dll", "NtWriteFile", &DetourNtWriteFile, TrueNtWriteFile);
  AddHook(plan, L"ntdll.dll", "NtClose", &DetourNtClose, TrueNtClose);
  AddHook(plan, L"ntdll.dll", "NtSetInformationFile", &DetourNtSetInformationFile, TrueNtSetInformationFile);
}

}  // namespace dw::hook
