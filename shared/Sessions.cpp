// Terminal-services session queries over functions resolved at run time; see Sessions.h.
#include "Sessions.h"

#include "OsUnit.h"
#include "PsAPIVista.h"

namespace dw {
namespace {

// Systems of this kind and below (Windows 9x, NT 4) have no session functions.
constexpr uint8_t kLastKindWithoutSessions = 4;

}  // namespace

SessionFunctions::SessionFunctions(uint8_t osKind) {
  if (osKind <= kLastKindWithoutSessions) return;
  ScopedModule kernel32(LoadLibraryW(L"kernel32.dll"));
  ScopedModule wtsapi32(LoadLibraryW(L"wtsapi32.dll"));
  // Both or neither: a half-loaded set would answer some queries and not others.
  if (!kernel32 || !wtsapi32) return;
  kernel32_ = std::move(kernel32);
  wtsapi32_ = std::move(wtsapi32);
  processIdToSessionId_ = BindProc<ProcessIdToSessionIdFn>(kernel32_.Get(), "ProcessIdToSessionId");
  activeConsoleSessionId_ =
      BindProc<ActiveConsoleSessionIdFn>(kernel32_.Get(), "WTSGetActiveConsoleSessionId");
  freeMemory_ = BindProc<FreeMemoryFn>(wtsapi32_.Get(), "WTSFreeMemory");
  enumerateSessions_ = BindProc<EnumerateSessionsFn>(wtsapi32_.Get(), "WTSEnumerateSessionsW");
  querySessionInformation_ =
      BindProc<QuerySessionInformationFn>(wtsapi32_.Get(), "WTSQuerySessionInformationW");
}

bool SessionFunctions::ProcessSessionId(DWORD processId, DWORD& sessionId) const {
  if (!processIdToSessionId_) return false;
  DWORD id = 0;
  if (!processIdToSessionId_(processId, &id)) return false;
  sessionId = id;
  return true;
}

bool SessionFunctions::ActiveConsoleSessionId(DWORD& sessionId) const {
  if (!activeConsoleSessionId_) return false;
  const DWORD id = activeConsoleSessionId_();
  // 0xFFFFFFFF: no session is attached to the console (for example while it switches).
  if (id == 0xFFFFFFFF) return false;
  sessionId = id;
  return true;
}

bool SessionFunctions::EnumerateSessions(WTS_SESSION_INFOW*& sessions, DWORD& count) const {
  if (!enumerateSessions_ || !freeMemory_) return false;
  WTS_SESSION_INFOW* records = nullptr;
  DWORD found = 0;
  // The local server, no reserved value, version 1: the only form the function accepts.
  if (!enumerateSessions_(nullptr, 0, 1, &records, &found)) return false;
  sessions = records;
  count = found;
  return true;
}

bool SessionFunctions::QuerySessionInformation(DWORD sessionId, WTS_INFO_CLASS infoClass,
                                               wchar_t*& buffer, DWORD& bytes) const {
  if (!querySessionInformation_ || !freeMemory_) return false;
  wchar_t* data = nullptr;
  DWORD size = 0;
  if (!querySessionInformation_(nullptr, sessionId, infoClass, &data, &size)) return false;
  buffer = data;
  bytes = size;
  return true;
}

void SessionFunctions::Free(void* memory) const {
  if (freeMemory_ && memory) freeMemory_(memory);
}

const SessionFunctions& Sessions() {
  // A function-local static is made exactly once even when threads race to the first call.
  static const SessionFunctions functions(GetOperatingSystem());
  return functions;
}

bool ProcessSessionId(DWORD processId, DWORD& sessionId) {
  return Sessions().ProcessSessionId(processId, sessionId);
}

bool EnumerateSessions(WTS_SESSION_INFOW*& sessions, DWORD& count) {
  return Sessions().EnumerateSessions(sessions, count);
}

bool EnumerateSessions(std::vector<SessionRecord>& sessions) {
  WTS_SESSION_INFOW* records = nullptr;
  DWORD count = 0;
  if (!EnumerateSessions(records, count)) return false;
  std::vector<SessionRecord> copied;
  try {
    copied.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      SessionRecord record;
      record.sessionId = records[i].SessionId;
      if (records[i].pWinStationName) record.windowStation = records[i].pWinStationName;
      record.state = static_cast<DWORD>(records[i].State);
      copied.push_back(std::move(record));
    }
  } catch (...) {
    FreeSessionMemory(records);
    return false;
  }
  FreeSessionMemory(records);
  sessions = std::move(copied);
  return true;
}

void FreeSessionMemory(void* memory) { Sessions().Free(memory); }

}  // namespace dw
