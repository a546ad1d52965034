// The pipe protocol between the service and its clients: every request code, the reserved codes,
// and the codes of the messages the service sends. Service and framework library both take the codes
// from here; the service's dispatch table must have a row for every code listed.
//
// Whom the service serves. Any program running as any local user (standard or administrator, any
// integrity level), the dialer itself included, can open this pipe and send anything, and can make
// or take any name the suite uses. Whatever it sends, it must not be able to:
//   1. switch interception off, or keep it from starting, for anyone (only a verified monitor's own
//      start and stop count, and one monitor releases only its own start);
//   2. answer a question, or make a suite program answer one (the monitor role and every suite right
//      go only to a process whose program lies in the program folder and which carries no code from
//      a place a user can write, judged again at each use);
//   3. write a rule or setting it could not write in the registry itself;
//   4. keep the hook library out of a process, or make it end one;
//   5. make the service read, write, create, delete or run anything beyond the caller's own rights
//      (work on a client's paths runs as the client; what the service makes for itself lies in
//      folders it owns, reached without following links);
//   6. deny service to other clients (caps per process on connections, bounded work per request, a
//      memory budget across scans).
// A refused request gets the reply its code documents for a failure, and the client stays served.
#pragma once

#include <cstdint>

namespace dw {

// X(Name, code) for every request the service answers.
#define DW_PROTOCOL_COMMANDS(X) \
  X(ReadBinary, 1)  /* key, value name -> raw units of a binary HKLM value */ \
  X(WriteBinary, 2)  /* key, value name, units -> empty */ \
  X(ReadString, 3)  /* root, key, value name -> string */ \
  X(WriteString, 4)  /* root, key, value name, text -> empty */ \
  X(DeleteValue, 5)  /* root, key, value name -> empty */ \
  X(ListValues, 6)  /* root, key -> "|a|b|" */ \
  X(ScanDirectory, 7) \
  X(ScanFile, 8) \
  X(ScanMemory, 9) \
  X(ScanRegistry, 10) \
  X(ScanTraces, 11) \
  X(ScanCookies, 12) \
  X(ScanIECookies, 13) \
  X(ScanMozillaCookies, 14) \
  X(Init, 15) \
  X(SetScanSettings, 17) \
  X(GetScanSettings, 18) \
  X(GetSignatureCount, 19) \
  X(LoadSignaturesOnce, 20)  /* loads under the service's lock unless already loaded */ \
  X(SetDatabaseDirectoryPath, 21) \
  X(RefreshQuarantineList, 23) \
  X(GetQuarantineListSize, 24) \
  X(SetQuarantineDirectoryPath, 25) \
  X(GetQuarantineListDate, 26) \
  X(RestoreQuarantineEntry, 27) \
  X(SetInfectionFilter, 28) \
  X(ClearWhiteList, 29) \
  X(AddItemToWhiteList, 30) \
  X(RemoveInfection, 31) \
  X(SetExtensionList, 32) \
  X(ResetExtensionList, 33) \
  X(GetExtensionList, 34) \
  X(SetExcludeExtensionList, 35) \
  X(ResetExcludeExtensionList, 36) \
  X(GetExcludeExtensionList, 37) \
  X(QuarantineListRemoveBackup, 38) \
  X(GetQuarantineListInfectionType, 39) \
  X(GetQuarantineListInfectionPath, 40) \
  X(GetQuarantineListInfectionName, 41) \
  X(GetQuarantineListInfectionRisk, 42) \
  X(GetQuarantineListSubmitDate, 43) \
  X(SetQuarantineListSubmitStatus, 44) \
  X(ScanFileW, 45) \
  X(PackSubmitFile, 46) \
  X(GetQuarantineListFileSize, 47) \
  X(SetTemporaryDirectoryPath, 48) \
  X(SetUpdateTemporaryPath, 49) \
  X(PutSuspectFileJob, 50) \
  X(GetIniFileJob, 51) \
  X(GetStringJob, 52) \
  X(GetStatusJob, 53) \
  X(GetCustomUpdateJob, 54) \
  X(SetUpdateLog, 55) \
  X(TerminateUpdateJob, 56) \
  X(SetReplaceList, 58) \
  X(SetRegistryKey, 59) \
  X(LoadFalsePositives, 60) \
  X(LoadEngine, 61) \
  X(LoadUpdate, 62) \
  X(LoadCore, 63) \
  X(ProcessFilename, 64) \
  X(SetParserFilePath, 65) \
  X(ClientCount, 70) \
  X(ClientName, 71) \
  X(ClientConnectTime, 72) \
  X(TerminateClient, 73) \
  X(RegisterServer, 74) \
  X(ReplaceFilesInUse, 75) \
  X(LoadSignatureDatabase, 76) \
  X(StartIds, 80) \
  X(StopIds, 81) \
  X(CheckFileLayoutW, 82) \
  X(StartFilesMonitor, 83) \
  X(AddMonitoredFolder, 84) \
  X(RemoveMonitoredFolder, 85) \
  X(StopFilesMonitor, 86) \
  X(SetPolicies, 90) \
  X(GetPolicyJob, 91) \
  X(UpdateJobRunning, 92) \
  X(GetCustomUpdate, 93) \
  X(DialerFileScan, 94) \
  X(MissingFiles, 95) \
  X(FilesChanged, 96) \
  X(FreeUnPackingLibraries, 97) \
  X(ClientNameFirstPart, 98) \
  X(ClientNameSecondPart, 99) \
  X(ClientNameRest, 100) \
  X(SetProcessId, 101) \
  X(LoadQuarantine, 102) \
  X(SetCompressedFileSize, 103) \
  X(SetQuarantineLog, 110) \
  X(GetQuarantineLogSize, 111) \
  X(GetQuarantineLogDate, 112) \
  X(GetQuarantineLogEvent, 113) \
  X(GetQuarantineLogInfectionType, 114) \
  X(GetQuarantineLogInfectionPath, 115) \
  X(GetQuarantineLogInfectionName, 116) \
  X(GetQuarantineLogInfectionRisk, 117) \
  X(QuarantineLogRemoveItem, 118) \
  X(QuarantineLogClear, 119) \
  X(SetQuarantineLogIntegrity, 120) \
  X(OpenIdsLog, 131) \
  X(IdsLogLastId, 133) \
  X(IdsLogDate, 134) \
  X(IdsLogEvent, 135) \
  X(IdsLogFileName, 136) \
  X(IdsLogProcessId, 137) \
  X(IdsLogInfection, 138) \
  X(AddIdsLogRow, 139) \
  X(DeleteIdsLogRow, 140) \
  X(ClearIdsLog, 141) \
  X(SetRecordsLimit, 142) \
  X(GetUpdateLogSize, 150) \
  X(GetUpdateLogAutoUpdate, 151) \
  X(GetUpdateLogStarted, 152) \
  X(GetUpdateLogFinished, 153) \
  X(GetUpdateLogFilesCount, 154) \
  X(GetUpdateLogTotalSize, 155) \
  X(GetUpdateLogResult, 156) \
  X(GetUpdateLogDetailsID, 157) \
  X(GetUpdateLogDetails, 158) \
  X(GetUpdateLogModulesID, 159) \
  X(GetUpdateLogModules, 160) \
  X(UpdateLogRemoveItem, 161) \
  X(UpdateLogClear, 162) \
  X(SetUpdateLogIntegrity, 163) \
  X(SetUsedLibrary, 164) \
  X(ProcessModules, 169) \
  X(ScanFileExW, 176) \
  X(ProveProcessId, 177)  /* process id -> handle value, or empty: see below */

enum class Command : uint8_t {
#define DW_PROTOCOL_ENUMERATOR(name, code) name = code,
  DW_PROTOCOL_COMMANDS(DW_PROTOCOL_ENUMERATOR)
#undef DW_PROTOCOL_ENUMERATOR
};

// Proving a process id where the system cannot name a pipe's client (Windows 2000 and XP have no
// GetNamedPipeClientProcessId), so that 101 is believed only for the client's own process:
//   177 (ProveProcessId) with the client's process id. Where the system names the client, or the
//     process cannot be opened, the reply is empty and nothing else happens. Otherwise the service
//     opens the process, puts a fresh unnamed event of its own into it for each of the client's
//     pipes and tells where: first, on the message pipe (two-pipe clients), the message
//     kProveProcessMessage with the handle value, which the client signals and answers "1"; then, as
//     the reply, the handle value (decimal) of the control pipe's event.
//   The client signals that handle too, leaves both open (the service closes them in the client's
//     process) and sends 101 with the same id: it is believed ("-1") only when every event of the
//     last 177 is signalled within a short bound. Only code inside the named process can signal a
//     handle of that process, so naming another program's id (the genuine guard's) proves nothing;
//     and since each pipe carries one, a message pipe that another process opened under this
//     client's name (the role names alone pair the pipes there) fails the proof as well.
//   A later 177 replaces an unfinished proof; one proof per connection exists at a time, and each
//     step's work is bounded by fixed waits.
// Where the system names the client, 101 is believed only for that id.

// Every request code, in the order listed above.
inline constexpr Command kAllCommands[] = {
#define DW_PROTOCOL_LISTED(name, code) Command::name,
    DW_PROTOCOL_COMMANDS(DW_PROTOCOL_LISTED)
#undef DW_PROTOCOL_LISTED
};

// Codes kept free: a request with one of them is answered empty without reaching any handler.
constexpr bool IsReservedCommand(uint8_t code) {
  switch (code) {
    case 0: case 16: case 22: case 57: case 132:
      return true;
    default:
      return (code >= 66 && code <= 69) || (code >= 77 && code <= 79) || (code >= 87 && code <= 89) ||
             (code >= 104 && code <= 109) || (code >= 121 && code <= 130) || (code >= 143 && code <= 149) ||
             (code >= 165 && code <= 168) || (code >= 170 && code <= 175) || code > 177;
  }
}

constexpr bool NoListedCommandIsReserved() {
  for (Command command : kAllCommands) {
    if (IsReservedCommand(static_cast<uint8_t>(command))) return false;
  }
  return true;
}
static_assert(NoListedCommandIsReserved(), "a request code lies in a reserved range");

// Messages the service sends to the client's message pipe; each is answered with a decimal number.
enum class ServiceMessageCode : uint8_t {
  EngineMessage = 1,    // type, text
  EngineInfection = 2,  // type, object, detection name, kind
  Update = 11,          // update code, text
  ProgramStart = 21,    // program path
  Behavior = 22,       // behaviour id, process id
  FilesMonitor = 23,    // event id, file path
  Close = 27,           // the service asks this client to go
};

// The message of a proof (177) on the message pipe: "|" + handle value + "|"; the client signals
// that handle in its own process (and leaves it open) and answers 1. The connection answers it
// itself; it never reaches the handlers of the messages above.
inline constexpr uint8_t kProveProcessMessage = 28;

}  // namespace dw
