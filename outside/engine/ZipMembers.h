// The members of a ZIP archive held in memory, stored or deflated, for a look at what they hold.
// Offsets and sizes are checked against the archive; members that are encrypted, use another
// method, claim more than the size limit or inflate to anything but their declared size are
// skipped, so a crafted archive can neither overrun a buffer nor unpack into a bomb.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace dw::engine {

bool IsZipArchive(std::span<const uint8_t> bytes);

// Calls visit(name, bytes) for each member (names decoded as UTF-8 when the archive says so, else
// in the OEM code page) of at most maxMemberSize bytes, in directory order;
// visit returns false to end the walk. A member that the directory lists again is visited once;
// the walk ends before the members handed out would exceed the archive's size plus four times
// maxMemberSize altogether.
void ForEachZipMember(std::span<const uint8_t> archive, uint32_t maxMemberSize,
                      const std::function<bool(const std::wstring& name, std::span<const uint8_t> bytes)>& visit);

}  // namespace dw::engine
