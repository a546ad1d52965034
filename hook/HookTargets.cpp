// Resolving hook targets and installing the plan; see HookTargets.h.
#include "HookTargets.h"

#include <cstring>

namespace dw::hook {
namespace {

HMODULE selfModule = nullptr;

// The function a forwarder jumps to, or `code` itself when it is no forwarder. Two forms occur:
// the hot-patch prologue "mov edi,edi; push ebp; mov ebp,esp; pop ebp" followed by
// "jmp [import]", and a bare "jmp [import]".
const uint8_t* FollowForwarder(const uint8_t* code) {
  static constexpr uint8_t kHotPatchJump[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xFF, 0x25};
  for (int hop = 0; hop < 3; ++hop) {
    const uint8_t* slot = nullptr;
    if (std::memcmp(code, kHotPatchJump, sizeof(kHotPatchJump)) == 0) {
      slot = code + sizeof(kHotPatchJump);
    } else if (code[0] == 0xFF && code[1] == 0x25) {
      slot = code + 2;
    } else {
      break;
    }
    const uint8_t* const* import = nullptr;
    std::memcpy(&import, slot, sizeof(import));
    if (import == nullptr || *import == nullptr) break;
    code = *import;
  }
  return code;
}

}  // namespace

void HookPlan::Add(const wchar_t* module, const char* name, void* detour, void** original) noexcept {
  if (count_ >= kMaxHooks) return;
  const DWORD error = GetLastError();
  // A library the process has not loaded yet is loaded now, so that a program which loads it later
  // is still watched. The reference is kept for the life of the process on purpose: the patches
  // live in that library.
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) handle = LoadLibraryW(module);
  void* exported = handle == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(handle, name));
  SetLastError(error);
  if (exported == nullptr) return;

  void* target = const_cast<uint8_t*>(FollowForwarder(static_cast<const uint8_t*>(exported)));
  // Two exports may lead to one function (an A form forwarded to the W form); it is patched once.
  for (size_t i = 0; i < count_; ++i) {
    if (entries_[i].request.target == target) return;
  }
  entries_[count_++] = Entry{exported, HookRequest{target, detour, original}};
}

size_t HookPlan::Install(HookSet& hooks) noexcept {
  HookRequest requests[kMaxHooks];
  size_t count = 0;
  for (size_t i = 0; i < count_; ++i) requests[count++] = entries_[i].request;
  // One entry is fixed or dropped per round, so this ends.
  while (count > 0) {
    size_t failed = count;
    if (hooks.Install(requests, count, &failed) == HookStatus::Ok) return count;
    if (failed >= count) return 0;
    void* exported = nullptr;
    for (size_t i = 0; i < count_; ++i) {
      if (entries_[i].request.target == requests[failed].target) exported = entries_[i].exported;
    }
    if (exported != nullptr && exported != requests[failed].target) {
      requests[failed].target = exported;  // the export's own prologue may suit the engine
      continue;
    }
    for (size_t i = failed + 1; i < count; ++i) requests[i - 1] = requests[i];
    --count;
  }
  return 0;
}

bool IsWindows9x() noexcept { return (GetVersion() & 0x80000000u) != 0; }

void SetHookLibraryModule(HMODULE module) noexcept { selfModule = module; }

bool IsInsideHookLibrary(const void* address) noexcept {
  HMODULE owner = nullptr;
  const DWORD error = GetLastError();
  const BOOL found = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCWSTR>(address), &owner);
  SetLastError(error);
  return found && owner == selfModule;
}

}  // namespace dw::hook
