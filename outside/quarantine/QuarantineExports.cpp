// The quarantine exports, the same in engine.dll and quarantine.dll. Indexes are those of the
// last RefreshQuarantineList; texts handed out are freed with FreeMemQuarantine or FreeLocalString.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "QuarantineApi.h"
#include "CallerText.h"
#include "LocalClock.h"
#include "QuarantineStore.h"

using dw::NewCallerText;
using dw::quarantine::QuarantineEntry;
using dw::quarantine::QuarantineStore;

namespace {

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// An item of an entry; what `fallback` makes for an index that holds no entry. The fallback is made
// only then: a text made in advance would be lost whenever the entry exists.
template <typename Item, typename Fallback>
auto EntryItem(int32_t index, Item&& item, Fallback&& fallback) -> decltype(fallback()) try {
  const auto entry = QuarantineStore::Instance().Entry(index);
  return entry ? item(*entry) : fallback();
} catch (...) {
  return fallback();
}

wchar_t* EmptyText() { return NewCallerText(L""); }
uint32_t NoNumber() { return 0; }

uint32_t Clamp32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFF)); }

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_QUARANTINE_EXPORTS(DW_EXPORT_DECLARATION)

int32_t WINAPI SetQuarantineDirectoryPath(const wchar_t* path) try {
  return QuarantineStore::Instance().SetFolder(Text(path)) ? 1 : 0;
} catch (...) {
  return 0;
}

int32_t WINAPI SetTemporaryDirectoryPath(const wchar_t* path) try {
  return QuarantineStore::Instance().SetTemporaryFolder(Text(path)) ? 1 : 0;
} catch (...) {
  return 0;
}

int32_t WINAPI RefreshQuarantineList() try {
  return QuarantineStore::Instance().Refresh();
} catch (...) {
  return -1;
}

uint32_t WINAPI GetQuarantineListSize() try {
  return QuarantineStore::Instance().Size();
} catch (...) {
  return 0;
}

wchar_t* WINAPI GetQuarantineList_Date(int32_t index) {
  return EntryItem(
      index, [](const QuarantineEntry& e) { return NewCallerText(dw::quarantine::LocalDateText(e.QuarantinedAt)); },
      EmptyText);
}

uint32_t WINAPI GetQuarantineList_InfectionType(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return e.InfectionType; }, NoNumber);
}

wchar_t* WINAPI GetQuarantineList_InfectionPath(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return NewCallerText(e.SourcePath); }, EmptyText);
}

wchar_t* WINAPI GetQuarantineList_InfectionName(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return NewCallerText(e.InfectionName); }, EmptyText);
}

uint32_t WINAPI GetQuarantineList_InfectionRisk(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return e.Risk; }, NoNumber);
}

uint32_t WINAPI GetQuarantineList_SubmitDate(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return e.SubmitDate; }, NoNumber);
}

uint32_t WINAPI GetQuarantineList_FileSize(int32_t index) {
  return EntryItem(index, [](const QuarantineEntry& e) { return Clamp32(e.FileSize); }, NoNumber);
}

// 1 when written, 0 otherwise; an empty path restores to the entry's source path.
int32_t WINAPI RestoreQuarantineEntry(int32_t index, const wchar_t* path) try {
  return QuarantineStore::Instance().Restore(index, Text(path)) ? 1 : 0;
} catch (...) {
  return 0;
}

// (infection type, file or "[pid] file" object, detection name, risk, remove the source: non-zero)
// → 1 quarantined, 2 quarantined and the source goes at the next restart, 0 failed, -1 no such file.
int32_t WINAPI RemoveInfection(int32_t infectionType, const wchar_t* object, const wchar_t* name, int32_t risk,
                               int32_t removeSource) try {
  return QuarantineStore::Instance().Add(static_cast<uint32_t>(infectionType), Text(object), Text(name),
                                         static_cast<uint32_t>(risk), removeSource != 0);
} catch (...) {
  return 0;
}

BOOL WINAPI QuarantineList_RemoveBackup(int32_t index) try {
  return QuarantineStore::Instance().RemoveBackup(index) ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

// A non-zero status (the suite passes -1) marks the entry as submitted now; 0 as never submitted.
BOOL WINAPI SetQuarantineList_SubmitStatus(int32_t index, int32_t status) try {
  return QuarantineStore::Instance().SetSubmitted(index, status != 0) ? TRUE : FALSE;
} catch (...) {
  return FALSE;
}

// (index, folder, detection name, source path, last update, note, sender name, e-mail) → the
// package's path (empty on failure), valid until the calling thread's next call.
const wchar_t* WINAPI PackSubmitFile(int32_t index, const wchar_t* folder, const wchar_t* name, const wchar_t* source,
                                     const wchar_t* lastUpdate, const wchar_t* note, const wchar_t* sender,
                                     const wchar_t* email) try {
  const dw::quarantine::SubmitTexts texts{Text(name), Text(source), Text(lastUpdate), Text(note), Text(sender),
                                          Text(email)};
  return dw::ThreadText(QuarantineStore::Instance().Pack(index, Text(folder), texts));
} catch (...) {
  return L"";
}

void WINAPI FreeMemQuarantine(void* text) { dw::FreeCallerText(text); }

void WINAPI FreeLocalString(void* text) { dw::FreeCallerText(text); }

}  // extern "C"
