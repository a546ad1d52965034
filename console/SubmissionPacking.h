// Quarantined files packed for analysis: the package the submission sends for one entry, and the
// time of the last update that goes with it.
#pragma once

#include <string>

#include "EngineApi.h"
#include "QuarantineEntries.h"

namespace dw::console {

// Field 1 of LastUpdated plus field 1 of TimeDelta, in decimal; empty when LastUpdated holds
// less than a one-digit field.
std::wstring LastUpdateForSubmission(const std::wstring& lastUpdated, const std::wstring& timeDelta);

// Packs entry `index` with the stored note into the user's temporary folder; the package's path,
// empty when it could not be made. The engine's quarantine folder is pointed at the temporary
// folder while it packs and set back to quarantineFolder afterwards.
std::wstring PackForSubmission(const engine::Exports& engine, int index, const QuarantineEntry& entry,
                               const std::wstring& quarantineFolder);

}  // namespace dw::console
