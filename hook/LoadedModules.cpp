// Walking the loader's list of modules; see LoadedModules.h.
#include "LoadedModules.h"

#include <winternl.h>

#include "PsAPIVista.h"

namespace dw::hook {
namespace {

using LdrLockLoaderLockFn = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using LdrUnlockLoaderLockFn = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

constexpr ULONG kLockRaiseOnError = 0;  // flags: return a status instead of raising

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// Whether the file part of `path` (after its last separator) is `name`.
bool HasFileName(const UNICODE_STRING& path, const wchar_t* name) {
  if (path.Buffer == nullptr) return false;
  size_t length = path.Length / sizeof(wchar_t);
  size_t start = length;
  while (start > 0 && path.Buffer[start - 1] != L'\\' && path.Buffer[start - 1] != L'/') --start;
  size_t i = 0;
  for (; start + i < length; ++i) {
    if (name[i] == L'\0' || FoldAscii(path.Buffer[start + i]) != FoldAscii(name[i])) return false;
  }
  return name[i] == L'\0';
}

// The process's environment block, from the thread's own block (fs:[0x30] on 32-bit x86, gs:[0x60]
// on x86-64). Read here rather than through NtCurrentTeb, whose segment read GCC 12 takes for an
// out-of-bounds access.
const PEB* ProcessBlock() {
  const PEB* peb = nullptr;
#if defined(__x86_64__)
  asm volatile("movq %%gs:0x60, %0" : "=r"(peb));
#else
  asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
#endif
  return peb;
}

template <typename Function>
Function NtdllFunction(const char* name) {
  return BindProc<Function>(GetModuleHandleW(L"ntdll.dll"), name);
}

}  // namespace

void FindLoadedModules(const wchar_t* const* names, size_t count, HMODULE* out) noexcept {
  const DWORD error = GetLastError();
  for (size_t i = 0; i < count; ++i) out[i] = nullptr;
  const auto lock = NtdllFunction<LdrLockLoaderLockFn>("LdrLockLoaderLock");
  const auto unlock = NtdllFunction<LdrUnlockLoaderLockFn>("LdrUnlockLoaderLock");
  ULONG_PTR cookie = 0;
  if (lock == nullptr || unlock == nullptr || lock(kLockRaiseOnError, nullptr, &cookie) < 0) {
    // No loader lock to hold (Windows 9x): the look-up one by one.
    for (size_t i = 0; i < count; ++i) out[i] = GetModuleHandleW(names[i]);
    SetLastError(error);
    return;
  }
  const PEB_LDR_DATA* loader = ProcessBlock()->Ldr;
  const LIST_ENTRY* head = &loader->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != nullptr && link != head; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    for (size_t i = 0; i < count; ++i) {
      if (out[i] == nullptr && HasFileName(entry->FullDllName, names[i])) out[i] = static_cast<HMODULE>(entry->DllBase);
    }
  }
  unlock(0, cookie);
  SetLastError(error);
}

}  // namespace dw::hook
