// Computing and caching the event queue name; see EventQueueName.h.
#include "EventQueueName.h"

#include <windows.h>

#include <string>

#include "Crc32.h"
#include "MachineKey.h"

namespace dw {

bool EventQueueNameFor(std::wstring_view machineKey, wchar_t (&name)[kEventQueueNameLength + 1]) noexcept try {
  // The system code page, as every process of the machine converts the key the same way.
  std::string bytes;
  if (!machineKey.empty()) {
    const int units = static_cast<int>(machineKey.size());
    const int length = WideCharToMultiByte(CP_ACP, 0, machineKey.data(), units, nullptr, 0, nullptr, nullptr);
    bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
    if (!bytes.empty()) {
      WideCharToMultiByte(CP_ACP, 0, machineKey.data(), units, bytes.data(), length, nullptr, nullptr);
    }
  }
  const uint32_t crc = Crc32Update(kEventQueueCrcSeed, bytes.data(), bytes.size());
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  name[0] = L'v';
  name[1] = L't';
  name[2] = L'_';
  for (int i = 0; i < 8; ++i) name[3 + i] = kDigits[(crc >> (28 - 4 * i)) & 0xF];
  name[kEventQueueNameLength] = L'\0';
  return true;
} catch (...) {
  return false;
}

const wchar_t* EventQueueName() noexcept {
  // 0: not computed, 1: one thread is computing, 2: ready. Interlocked operations instead of a
  // function-local static, whose guard would pull the C++ runtime's locks into the hook library.
  static volatile LONG state = 0;
  static wchar_t cached[kEventQueueNameLength + 1];

  for (;;) {
    const LONG seen = InterlockedCompareExchange(&state, 1, 0);
    if (seen == 2) return cached;
    if (seen == 0) break;
    Sleep(0);  // another thread is reading the registry; it takes microseconds
  }
  wchar_t name[kEventQueueNameLength + 1];
  bool computed = false;
  try {
    computed = EventQueueNameFor(MachineKey(), name);
  } catch (...) {
  }
  if (!computed) {
    InterlockedExchange(&state, 0);  // let a later call try again
    return nullptr;
  }
  for (size_t i = 0; i <= kEventQueueNameLength; ++i) cached[i] = name[i];
  InterlockedExchange(&state, 2);  // full barrier: the text is visible before the state says so
  return cached;
}

}  // namespace dw
