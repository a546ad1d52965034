// Terminal-services session queries, resolved at run time on Windows 2000 and later.
//
// Error contract: a query that fails returns false and leaves its outputs untouched. Every query
// fails, and no library is loaded, on systems of operating-system kind 4 or lower (Windows 9x and
// NT 4) and when "kernel32.dll" or "wtsapi32.dll" cannot be loaded.
#pragma once

#include <windows.h>
#include <wtsapi32.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Handle.h"

namespace dw {

// The session functions of one process. Each library is loaded once, when the object is made,
// and released with it.
class SessionFunctions {
 public:
  // Loads nothing unless osKind is above 4.
  explicit SessionFunctions(uint8_t osKind);

  SessionFunctions(const SessionFunctions&) = delete;
  SessionFunctions& operator=(const SessionFunctions&) = delete;

  bool Loaded() const { return kernel32_.Valid() && wtsapi32_.Valid(); }

  bool ProcessSessionId(DWORD processId, DWORD& sessionId) const;
  bool ActiveConsoleSessionId(DWORD& sessionId) const;
  // The records (12 bytes each on 32-bit Windows) belong to the caller, who releases them with
  // Free.
  bool EnumerateSessions(WTS_SESSION_INFOW*& sessions, DWORD& count) const;
  // The buffer belongs to the caller, who releases it with Free.
  bool QuerySessionInformation(DWORD sessionId, WTS_INFO_CLASS infoClass, wchar_t*& buffer,
                               DWORD& bytes) const;
  void Free(void* memory) const;

 private:
  using ProcessIdToSessionIdFn = BOOL(WINAPI*)(DWORD, DWORD*);
  using ActiveConsoleSessionIdFn = DWORD(WINAPI*)();
  using FreeMemoryFn = void(WINAPI*)(void*);
  using EnumerateSessionsFn = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW**, DWORD*);
  using QuerySessionInformationFn = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, wchar_t**, DWORD*);

  ScopedModule kernel32_;
  ScopedModule wtsapi32_;
  ProcessIdToSessionIdFn processIdToSessionId_ = nullptr;
  ActiveConsoleSessionIdFn activeConsoleSessionId_ = nullptr;
  FreeMemoryFn freeMemory_ = nullptr;
  EnumerateSessionsFn enumerateSessions_ = nullptr;
  QuerySessionInformationFn querySessionInformation_ = nullptr;
};

// The process-wide set, made on first use from the running system's kind and kept until the
// process ends. Safe when several threads ask first at the same time.
const SessionFunctions& Sessions();

// One session of the local server, copied out of the system's record.
struct SessionRecord {
  DWORD sessionId = 0;
  std::wstring windowStation;
  DWORD state = 0;  // WTS_CONNECTSTATE_CLASS; 0 (WTSActive) = active
};

// Shorthands over Sessions().
bool ProcessSessionId(DWORD processId, DWORD& sessionId);
bool EnumerateSessions(WTS_SESSION_INFOW*& sessions, DWORD& count);
bool EnumerateSessions(std::vector<SessionRecord>& sessions);
void FreeSessionMemory(void* memory);

}  // namespace dw
