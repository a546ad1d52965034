// The engine's quarantine as the Quarantine page shows it: the entries read once into memory, the
// rules for which of them may be sent for analysis, and the texts of their cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineApi.h"

namespace dw::console {

// Larger files are not sent for analysis.
inline constexpr uint32_t kSubmitSizeLimit = 15728640;

struct QuarantineEntry {
  std::wstring path;  // where the file came from
  std::wstring name;  // detection name; "User" for files added by hand
  std::wstring date;  // as the engine writes it
  uint32_t kind = 0;
  uint32_t submitDate = 0;  // local seconds; 0 = never sent
  uint32_t size = 0;
};

// Every entry of the store, read again from the engine; empty when the engine cannot read it.
std::vector<QuarantineEntry> ReadQuarantine(const engine::Exports& engine);

// Whether the entry may be sent: a heuristic or hand-made detection not yet sent and small enough.
bool IsSubmittable(const QuarantineEntry& entry);
// The stricter form used before an update: the heuristic name must carry its dot ("Heuristic.").
bool IsSubmittableBeforeUpdate(const QuarantineEntry& entry);

// The picture of the entry's kind in the page's image list: 0 for kinds 1 and 4, 1 for the other
// kinds up to 9, -1 (none) above.
int KindImage(uint32_t kind);

// The Submitted cell: for heuristic and hand-made detections the date it was sent in the user's
// short date format, or `never` while it was not; empty for every other detection.
std::wstring SubmittedText(const QuarantineEntry& entry, const std::wstring& never);

}  // namespace dw::console
