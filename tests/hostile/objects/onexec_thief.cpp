// A program that tries to take the process-start notifier's signal from the driver-mode watcher:
// "wait" opens "vt_onexec_event" (as soon as it exists) and waits on it in a loop on four threads;
// "squat" makes the name first, as an auto-reset event open to everybody, and waits on it the same
// way, so that each signal would wake one of its threads instead of the watcher. It sets the event
// named by its second argument once it is in place, and ends by itself after two minutes.
#include <windows.h>
#include <sddl.h>

#include <cwchar>

#include "Handle.h"
#include "OnExecEventName.h"

namespace {

constexpr int kThieves = 4;
constexpr DWORD kLifetimeMs = 120000;

HANDLE stolen = nullptr;

DWORD WINAPI Steal(void*) {
  for (;;) {
    // Each wake that ends a wait would have used up an auto-reset signal.
    if (WaitForSingleObject(stolen, INFINITE) == WAIT_OBJECT_0) Sleep(1);
  }
}

dw::ScopedHandle OpenWhenThere() {
  for (DWORD waited = 0; waited < kLifetimeMs; waited += 10) {
    for (const wchar_t* name : dw::kOnExecEventNames) {
      dw::ScopedHandle event(OpenEventW(SYNCHRONIZE, FALSE, name));
      if (event) return event;
    }
    Sleep(10);
  }
  return {};
}

dw::ScopedHandle Squat() {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &raw, nullptr)) return {};
  const dw::ScopedLocalMemory descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
  return dw::ScopedHandle(CreateEventW(&attributes, FALSE, FALSE, dw::kOnExecEventNames[0]));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const bool squat = _wcsicmp(argv[1], L"squat") == 0;
  const dw::ScopedHandle event = squat ? Squat() : OpenWhenThere();
  if (!event) return 3;
  stolen = event.Get();
  for (int i = 0; i < kThieves; ++i) {
    const dw::ScopedHandle thread(CreateThread(nullptr, 0, &Steal, nullptr, 0, nullptr));
    if (!thread) return 4;
  }
  const dw::ScopedHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
  if (ready) SetEvent(ready.Get());
  Sleep(kLifetimeMs);
  return 0;
}
