// Name of the event queue through which the hook library asks the core library about events.
#pragma once

#include <cstdint>
#include <string_view>

namespace dw {

// Where the CRC register starts when the queue name is computed. The value itself is arbitrary;
// what matters is that the core and every hook library compute with the same one, so it lives
// only here. Changing it renames the queue, and a core and a hook of different builds would then
// no longer find each other.
inline constexpr uint32_t kEventQueueCrcSeed = 0x44570A1Eu;

// "vt_" and eight upper-case hexadecimal digits: 11 characters.
inline constexpr size_t kEventQueueNameLength = 11;

// The queue is carried by the local named pipe of this prefix followed by the queue name.
inline constexpr wchar_t kEventQueuePipePrefix[] = L"\\\\.\\pipe\\";

// Fills `name` (kEventQueueNameLength + 1 units, zero-terminated) with the queue name for the given
// machine key: the CRC-32 of the key as single-byte text of the system code page, register started
// at kEventQueueCrcSeed, not inverted at the end. False (name untouched) only when memory runs out.
bool EventQueueNameFor(std::wstring_view machineKey, wchar_t (&name)[kEventQueueNameLength + 1]) noexcept;

// The queue name of this machine, computed on the first call and kept for the life of the process.
// Null when it could not be computed (out of memory); callers then act as if there were no queue.
// Safe to call from several threads at once; uses no C++ runtime locks (it runs in the hook too).
const wchar_t* EventQueueName() noexcept;

}  // namespace dw
