// The mark of the hook library's own calls; see OwnWork.h.
#include "OwnWork.h"

#include "HookTargets.h"

namespace dw::hook {
namespace {

DWORD slot = TLS_OUT_OF_INDEXES;

bool Marked() {
  if (slot == TLS_OUT_OF_INDEXES) return false;
  const DWORD error = GetLastError();
  const bool marked = TlsGetValue(slot) != nullptr;
  SetLastError(error);
  return marked;
}

}  // namespace

bool InitOwnWork() noexcept {
  if (slot == TLS_OUT_OF_INDEXES) slot = TlsAlloc();
  return slot != TLS_OUT_OF_INDEXES;
}

bool IsOwnWork(const void* returnAddress) noexcept { return IsInsideHookLibrary(returnAddress) || Marked(); }

OwnWorkScope::OwnWorkScope(const void* returnAddress) noexcept {
  if (slot == TLS_OUT_OF_INDEXES || !IsInsideHookLibrary(returnAddress) || Marked()) return;
  const DWORD error = GetLastError();
  marked_ = TlsSetValue(slot, reinterpret_cast<void*>(1)) != FALSE;
  SetLastError(error);
}

OwnWorkScope::~OwnWorkScope() {
  if (!marked_) return;
  const DWORD error = GetLastError();
  TlsSetValue(slot, nullptr);
  SetLastError(error);
}

}  // namespace dw::hook
