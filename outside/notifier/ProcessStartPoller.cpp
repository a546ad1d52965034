// Process starts found by polling the process list; see ProcessStartPoller.h.
#include "ProcessStartPoller.h"

#include <tlhelp32.h>

#include <cwchar>

#include "Handle.h"

namespace dw::notifier {

ProcessStartPoller::ProcessStartPoller() noexcept { TakeList(FKnown); }

bool ProcessStartPoller::TakeList(ProcessList& list) noexcept try {
  const ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  ProcessList fresh;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    wchar_t ids[18] = {};
    swprintf(ids, 18, L"%08lX%08lX", entry.th32ProcessID, entry.th32ParentProcessID);
    // The file name is zero-terminated within its array; the bound guards against one that is not.
    fresh.insert(std::wstring(ids) + std::wstring(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)));
  }
  list.swap(fresh);
  return true;
} catch (...) {
  return false;
}

bool ProcessStartPoller::Poll() noexcept {
  ProcessList current;
  if (!TakeList(current)) return false;
  bool started = false;
  for (const std::wstring& process : current) {
    if (FKnown.count(process) == 0) {
      started = true;
      break;
    }
  }
  FKnown.swap(current);
  return started;
}

}  // namespace dw::notifier
