// Proving a client's process by events placed into it; see ProcessProof.h.
#include "ProcessProof.h"

#include "ProcessInspection.h"

namespace dw::service {
namespace {

// Closes a handle of another process. Brought over and closed here: some systems refuse a close
// with no target process.
void CloseInProcess(HANDLE process, HANDLE remote) {
  HANDLE local = nullptr;
  if (DuplicateHandle(process, remote, GetCurrentProcess(), &local, 0, FALSE, DUPLICATE_CLOSE_SOURCE)) {
    CloseHandle(local);
  }
}

}  // namespace

TProcessProof::TProcessProof(DWORD processId) : processId_(processId) {
  if (processId != 0) process_.Reset(OpenProcess(kInspectAccess | PROCESS_DUP_HANDLE, FALSE, processId));
}

TProcessProof::~TProcessProof() {
  for (const Placed& placed : placed_) CloseInProcess(process_.Get(), placed.remote);
}

uint32_t TProcessProof::Place() {
  if (!process_ || placed_.size() >= kMaxProofEvents) return 0;
  Placed placed;
  placed.local.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!placed.local) return 0;
  // The client may only signal it: it can neither wait on it nor pass on more.
  if (!DuplicateHandle(GetCurrentProcess(), placed.local.Get(), process_.Get(), &placed.remote, EVENT_MODIFY_STATE,
                       FALSE, 0)) {
    return 0;
  }
  const auto value = reinterpret_cast<uintptr_t>(placed.remote);
  // Handle values fit 32 bits in processes of either bitness; one that does not cannot be told.
  if (value == 0 || value > UINT32_MAX) {
    CloseInProcess(process_.Get(), placed.remote);
    return 0;
  }
  placed_.push_back(std::move(placed));
  return static_cast<uint32_t>(value);
}

bool TProcessProof::Signalled(DWORD waitMs) const {
  if (placed_.empty()) return false;
  HANDLE events[kMaxProofEvents] = {};
  for (size_t index = 0; index < placed_.size(); ++index) events[index] = placed_[index].local.Get();
  return WaitForMultipleObjects(static_cast<DWORD>(placed_.size()), events, TRUE, waitMs) < WAIT_OBJECT_0 + placed_.size();
}

HANDLE TProcessProof::InspectionHandle() const {
  HANDLE held = nullptr;
  if (!process_ ||
      !DuplicateHandle(GetCurrentProcess(), process_.Get(), GetCurrentProcess(), &held, kInspectAccess, FALSE, 0)) {
    return nullptr;
  }
  return held;
}

}  // namespace dw::service
