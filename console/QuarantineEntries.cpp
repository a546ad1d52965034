// The Quarantine page's entries; see QuarantineEntries.h.
#include "QuarantineEntries.h"

#include <windows.h>

namespace dw::console {
namespace {

// Texts from the engine are copied and given back at once.
std::wstring TakeText(const engine::Exports& engine, wchar_t* text) {
  // A null text becomes an empty string. Otherwise the characters are copied before the engine's
  // buffer is given back, because the pointer is of no use afterwards.
  if (text == nullptr) return {};
  std::wstring copy(text);
  if (engine.FreeLocalString) engine.FreeLocalString(text);
  return copy;
}

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Local seconds (the local clock counted as if it were UTC) as a SYSTEMTIME of that clock.
bool LocalSecondsToSystemTime(uint32_t seconds, SYSTEMTIME& time) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr uint64_t kEpochTicks = 116444736000000000;  // 1970-01-01 in FILETIME ticks
  // The sum is made in 64 bits, since seconds times ten million outgrows 32 bits at once. 86400
  // gives 864000000000 ticks past the epoch, which is 1970-01-02 00:00. No time zone is applied,
  // so a local clock stays local.
  const uint64_t ticks = kEpochTicks + static_cast<uint64_t>(seconds) * kTicksPerSecond;
  FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return FileTimeToSystemTime(&file, &time) != FALSE;
}

}  // namespace

std::vector<QuarantineEntry> ReadQuarantine(const engine::Exports& engine) {
  std::vector<QuarantineEntry> entries;
  // The refresh has to come before the size is asked for. A refresh result of zero or less gives
  // an empty list.
  if (!engine.RefreshQuarantineList || engine.RefreshQuarantineList() <= 0 || !engine.GetQuarantineListSize) {
    return entries;
  }
  const uint32_t size = engine.GetQuarantineListSize();
  entries.reserve(size);
  // No index is skipped, even when its texts are empty, so a position in the vector is also the
  // engine's index. The page passes its row numbers straight to the engine on that ground.
  for (uint32_t i = 0; i < size; ++i) {
    const auto index = static_cast<int32_t>(i);
    QuarantineEntry entry;
    if (engine.GetQuarantineList_InfectionPath) entry.path = TakeText(engine, engine.GetQuarantineList_InfectionPath(index));
    if (engine.GetQuarantineList_InfectionName) entry.name = TakeText(engine, engine.GetQuarantineList_InfectionName(index));
    if (engine.GetQuarantineList_Date) entry.date = TakeText(engine, engine.GetQuarantineList_Date(index));
    if (engine.GetQuarantineList_InfectionType) entry.kind = engine.GetQuarantineList_InfectionType(index);
    if (engine.GetQuarantineList_SubmitDate) entry.submitDate = engine.GetQuarantineList_SubmitDate(index);
    if (engine.GetQuarantineList_FileSize) entry.size = engine.GetQuarantineList_FileSize(index);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The search is case-sensitive and finds the word anywhere in the name. The size limit is
// exclusive: 15728639 bytes pass, 15728640 do not.
bool IsSubmittable(const QuarantineEntry& entry) {
  return (Contains(entry.name, L"Heuristic") || Contains(entry.name, L"User")) && entry.submitDate == 0 &&
         entry.size < kSubmitSizeLimit;
}

bool IsSubmittableBeforeUpdate(const QuarantineEntry& entry) {
  return (Contains(entry.name, L"Heuristic.") || Contains(entry.name, L"User")) && entry.submitDate == 0 &&
         entry.size < kSubmitSizeLimit;
}

// Kind 0 also gets image 1, and 10 is the first kind without a picture.
int KindImage(uint32_t kind) {
  if (kind == 1 || kind == 4) return 0;
  return kind <= 9 ? 1 : -1;
}

std::wstring SubmittedText(const QuarantineEntry& entry, const std::wstring& never) {
  if (!Contains(entry.name, L"Heuristic.") && !Contains(entry.name, L"User")) return {};
  if (entry.submitDate == 0) return never;
  SYSTEMTIME time{};
  wchar_t text[80] = {};
  // A date that cannot be converted or formatted shows the same text as an entry not yet sent.
  if (!LocalSecondsToSystemTime(entry.submitDate, time) ||
      GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, ARRAYSIZE(text)) == 0) {
    return never;
  }
  return text;
}

}  // namespace dw::console
