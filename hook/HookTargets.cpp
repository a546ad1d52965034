// Resolving hook targets and installing the plan; see HookTargets.h.
#include "HookTargets.h"

#include <cstring>

#include "Asking.h"
#include "BindProc.h"
#include "LoadedModules.h"

namespace dw::hook {
namespace {

// This library's image, from its first byte to the end of its last section.
uintptr_t selfBegin = 0;
uintptr_t selfEnd = 0;

// The function a forwarder jumps to, or `code` itself when it is no forwarder: an optional
// hot-patch prologue followed by "jmp [import slot]". 32-bit code names the slot by its address
// after "mov edi,edi; push ebp; mov ebp,esp; pop ebp"; 64-bit code by its distance from the end of
// the jump (jmp [rip+disp32]) after "lea rsp,[rsp+0]".
const uint8_t* FollowForwarder(const uint8_t* code) {
#if defined(__x86_64__)
  static constexpr uint8_t kHotPatch[] = {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00};
#else
  static constexpr uint8_t kHotPatch[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D};
#endif
  for (int hop = 0; hop < 3; ++hop) {
    const uint8_t* jump = std::memcmp(code, kHotPatch, sizeof(kHotPatch)) == 0 ? code + sizeof(kHotPatch) : code;
    if (jump[0] != 0xFF || jump[1] != 0x25) break;
#if defined(__x86_64__)
    int32_t distance = 0;
    std::memcpy(&distance, jump + 2, sizeof(distance));
    const uint8_t* slot = jump + 6 + distance;
#else
    const uint8_t* slot = nullptr;
    std::memcpy(&slot, jump + 2, sizeof(slot));
#endif
    const uint8_t* const* import = reinterpret_cast<const uint8_t* const*>(slot);
    if (import == nullptr || *import == nullptr) break;
    code = *import;
  }
  return code;
}

// A function the engine would not patch (it never patches code it cannot copy safely) stays unhooked;
// the debugger output says which and why.
void TraceUnhooked(const char* function, HookStatus status) {
  const char* reason = "cannot be patched";
  switch (status) {
    case HookStatus::NotDecodable: reason = "its first instructions are unknown to the decoder"; break;
    case HookStatus::CannotRelocate: reason = "its first instructions cannot be moved"; break;
    case HookStatus::CannotWrite: reason = "its code cannot be written"; break;
    case HookStatus::NoMemory: reason = "no memory for its trampoline"; break;
    default: break;
  }
  char line[256] = "vthook: ";
  for (const char* part : {function, " left unhooked: ", reason, "\n"}) {
    const size_t used = std::strlen(line);
    lstrcpynA(line + used, part, static_cast<int>(sizeof(line) - used));  // cuts and terminates
  }
  const DWORD error = GetLastError();
  OutputDebugStringA(line);
  SetLastError(error);
}

}  // namespace

void HookPlan::Init() noexcept { InitializeCriticalSection(&lock_); }

void HookPlan::Add(const wchar_t* module, const char* name, void* detour, void** original) noexcept {
  if (count_ >= kMaxHooks) return;
  size_t index = 0;
  while (index < moduleCount_ && lstrcmpiW(modules_[index].name, module) != 0) ++index;
  if (index == moduleCount_) {
    if (moduleCount_ >= kMaxModules) return;
    modules_[moduleCount_++].name = module;
    pending_.fetch_add(1, std::memory_order_release);
  }
  entries_[count_++] = Entry{index, name, detour, original};
}

size_t HookPlan::InstallLoaded(HookSet& hooks) noexcept {
  if (!Pending()) return 0;
  // The install itself may load libraries (a forwarded export); those loads come back here.
  const HookScope scope(HookStage::Installing);
  if (!scope.Entered()) return 0;
  const DWORD error = GetLastError();

  // Everything that needs the loader is looked up before the lock is taken: a thread that holds the
  // loader's lock (a library's start-up loading another library) may be waiting for ours, so ours
  // is never held while waiting for the loader's.
  HMODULE loaded[kMaxModules] = {};
  const wchar_t* names[kMaxModules] = {};
  for (size_t m = 0; m < moduleCount_; ++m) names[m] = modules_[m].name;
  FindLoadedModules(names, moduleCount_, loaded);
  bool any = false;
  for (size_t m = 0; m < moduleCount_; ++m) {
    if (modules_[m].installed.load(std::memory_order_acquire) != 0) loaded[m] = nullptr;
    any = any || loaded[m] != nullptr;
  }
  if (!any) {
    SetLastError(error);
    return 0;
  }
  struct Candidate {
    size_t module;
    const char* name;
    void* exported;  // the export as the module names it
    HookRequest request;  // target: the followed address
  };
  Candidate candidates[kMaxHooks];
  size_t candidateCount = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[i];
    if (loaded[entry.module] == nullptr) continue;
    void* exported = dw::BindProc<void*>(loaded[entry.module], entry.name);
    if (exported == nullptr) continue;
    void* target = const_cast<uint8_t*>(FollowForwarder(static_cast<const uint8_t*>(exported)));
    // Two exports may lead to one function (an A form forwarded to the W form); it is patched once.
    bool seen = false;
    for (size_t j = 0; j < candidateCount; ++j) seen = seen || candidates[j].request.target == target;
    if (!seen) candidates[candidateCount++] = Candidate{entry.module, entry.name, exported, HookRequest{target, entry.detour, entry.original}};
  }

  size_t placed = 0;
  EnterCriticalSection(&lock_);
  if (!stopped_) {
    HookRequest requests[kMaxHooks];
    void* exported[kMaxHooks];
    void* followed[kMaxHooks];
    const char* functions[kMaxHooks];
    size_t count = 0;
    for (size_t i = 0; i < candidateCount; ++i) {
      const Candidate& c = candidates[i];
      // Another thread may have patched this library (or this very function) meanwhile.
      if (modules_[c.module].installed.load(std::memory_order_relaxed) != 0) continue;
      bool patched = false;
      for (size_t j = 0; j < installedCount_; ++j) patched = patched || installedTargets_[j] == c.request.target;
      if (patched) continue;
      requests[count] = c.request;
      exported[count] = c.exported;
      followed[count] = c.request.target;
      functions[count] = c.name;
      ++count;
    }
    placed = InstallRequests(hooks, requests, exported, followed, functions, count);
    for (size_t i = 0; i < placed && installedCount_ < kMaxHooks; ++i) installedTargets_[installedCount_++] = followed[i];
    // A library is done once tried: a hook the engine could not place would fail the same way again.
    for (size_t m = 0; m < moduleCount_; ++m) {
      if (loaded[m] == nullptr || modules_[m].installed.load(std::memory_order_relaxed) != 0) continue;
      modules_[m].installed.store(1, std::memory_order_release);
      pending_.fetch_sub(1, std::memory_order_release);
    }
  }
  LeaveCriticalSection(&lock_);
  SetLastError(error);
  return placed;
}

size_t HookPlan::InstallRequests(HookSet& hooks, HookRequest* requests, void** exported, void** followed,
                                 const char** functions, size_t count) noexcept {
  // One entry is fixed or dropped per round, so this ends.
  while (count > 0) {
    size_t failed = count;
    const HookStatus status = hooks.Install(requests, count, &failed);
    if (status == HookStatus::Ok) return count;
    if (failed >= count) return 0;
    if (exported[failed] != requests[failed].target) {
      requests[failed].target = exported[failed];  // the export's own prologue may suit the engine
      continue;
    }
    TraceUnhooked(functions[failed], status);
    for (size_t i = failed + 1; i < count; ++i) {
      requests[i - 1] = requests[i];
      exported[i - 1] = exported[i];
      followed[i - 1] = followed[i];
      functions[i - 1] = functions[i];
    }
    --count;
  }
  return 0;
}

void HookPlan::LoadModules() noexcept {
  const DWORD error = GetLastError();
  // The references are kept for the life of the process on purpose: the patches live in those libraries.
  for (size_t m = 0; m < moduleCount_; ++m) {
    if (GetModuleHandleW(modules_[m].name) == nullptr) LoadLibraryW(modules_[m].name);
  }
  SetLastError(error);
}

void HookPlan::Uninstall(HookSet& hooks) noexcept {
  EnterCriticalSection(&lock_);
  stopped_ = true;
  hooks.Uninstall();
  LeaveCriticalSection(&lock_);
}

bool IsWindows9x() noexcept { return (GetVersion() & 0x80000000u) != 0; }

void SetHookLibraryModule(HMODULE module) noexcept {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  selfBegin = reinterpret_cast<uintptr_t>(base);
  selfEnd = selfBegin + nt->OptionalHeader.SizeOfImage;
}

bool IsInsideHookLibrary(const void* address) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(address);
  return at >= selfBegin && at < selfEnd;
}

}  // namespace dw::hook
