// The service's dispatch table; see CommandTable.h.
#include "CommandTable.h"

#include <array>
#include <iterator>
#include <optional>

#include "CommandGroups.h"
#include "ForwardedCommands.h"
#include "Protocol.h"
#include "RegistryCommands.h"

namespace dw::service {
namespace {

using Handler = std::optional<std::wstring> (*)(uint8_t code, TCommandContext& context, const Arguments& arguments);

// A row is answered by its handler group, or, when it has none, by calling one export of a loaded
// library with the row's argument kinds and reply form.
struct Row {
  Command code;
  // Null marks a forwarded row. RunCommand and EveryRowIsWellFormed both decide by this pointer,
  // so a row needs no separate kind field.
  Handler handler;
  // Value-initialised in group rows and not read there, since both readers test the handler first.
  Forwarded forwarded;
};

// Many codes share one handler, which is why RunCommand passes the code on: the group switches on
// it again to find its case.
constexpr Row Group(Command code, Handler handler) { return {code, handler, {}}; }
// Describes a call that needs no code of its own in the service. The kinds text holds the letters
// for the export's arguments and is empty for an export called without any, as with ScanMemory;
// HasKnownArgumentKinds checks the letters during the build. The access level defaults to Client,
// so a row meant for administrators has to say so: leaving the last argument out compiles and
// opens the command to every client.
constexpr Row Forward(Command code, const char* exportName, const char* kinds, Reply form,
                      Access who = Access::Client) {
  return {code, nullptr, {exportName, kinds, form, who}};
}

constexpr Row kRows[] = {
    Group(Command::ReadBinary, &RunRegistryCommand),
    Group(Command::WriteBinary, &RunRegistryCommand),
    Group(Command::ReadString, &RunRegistryCommand),
    Group(Command::WriteString, &RunRegistryCommand),
    Group(Command::DeleteValue, &RunRegistryCommand),
    Group(Command::ListValues, &RunRegistryCommand),
    Forward(Command::ScanDirectory, "ScanDirectory", "T", Reply::Signed),
    Forward(Command::ScanFile, "ScanFile", "T", Reply::Signed),
    Forward(Command::ScanMemory, "ScanMemory", "", Reply::Signed),
    Forward(Command::ScanRegistry, "ScanRegistry", "", Reply::Signed),
    Forward(Command::ScanTraces, "ScanTraces", "", Reply::Signed),
    Forward(Command::ScanCookies, "ScanCookies", "", Reply::Signed),
    Forward(Command::ScanIECookies, "ScanIECookies", "T", Reply::Signed),
    Forward(Command::ScanMozillaCookies, "ScanMozillaCookies", "T", Reply::Signed),
    Forward(Command::Init, "Init", "", Reply::Signed),
    Forward(Command::SetScanSettings, "SetScanSettings", "I", Reply::Signed),
    Forward(Command::GetScanSettings, "GetScanSettings", "", Reply::Signed),
    Forward(Command::GetSignatureCount, "GetSignatureCount", "", Reply::Unsigned),
    Group(Command::LoadSignaturesOnce, &RunFileCommand),
    Forward(Command::SetDatabaseDirectoryPath, "SetDatabaseDirectoryPath", "T", Reply::Signed, Access::Administrator),
    Forward(Command::RefreshQuarantineList, "RefreshQuarantineList", "", Reply::Signed),
    Forward(Command::GetQuarantineListSize, "GetQuarantineListSize", "", Reply::Unsigned),
    Forward(Command::SetQuarantineDirectoryPath, "SetQuarantineDirectoryPath", "T", Reply::Signed, Access::Administrator),
    Forward(Command::GetQuarantineListDate, "GetQuarantineList_Date", "I", Reply::QuarantineText),
    Forward(Command::RestoreQuarantineEntry, "RestoreQuarantineEntry", "IT", Reply::Signed, Access::Administrator),
    Forward(Command::SetInfectionFilter, "SetInfectionFilter", "BBB", Reply::Bool),
    Forward(Command::ClearWhiteList, "ClearWhiteList", "", Reply::Signed),
    Forward(Command::AddItemToWhiteList, "AddItemToWhiteList", "T", Reply::Signed),
    Forward(Command::RemoveInfection, "RemoveInfection", "ITTII", Reply::Signed, Access::Administrator),
    Forward(Command::SetExtensionList, "SetExtensionList", "T", Reply::Bool),
    Forward(Command::ResetExtensionList, "ResetExtensionList", "", Reply::Bool),
    Forward(Command::GetExtensionList, "GetExtensionList", "", Reply::Text),
    Forward(Command::SetExcludeExtensionList, "SetExcludeExtensionList", "T", Reply::Bool),
    Forward(Command::ResetExcludeExtensionList, "ResetExcludeExtensionList", "", Reply::Bool),
    Forward(Command::GetExcludeExtensionList, "GetExcludeExtensionList", "", Reply::Text),
    Forward(Command::QuarantineListRemoveBackup, "QuarantineList_RemoveBackup", "I", Reply::Bool, Access::Administrator),
    Forward(Command::GetQuarantineListInfectionType, "GetQuarantineList_InfectionType", "I", Reply::Unsigned),
    Forward(Command::GetQuarantineListInfectionPath, "GetQuarantineList_InfectionPath", "I", Reply::QuarantineText),
    Forward(Command::GetQuarantineListInfectionName, "GetQuarantineList_InfectionName", "I", Reply::QuarantineText),
    Forward(Command::GetQuarantineListInfectionRisk, "GetQuarantineList_InfectionRisk", "I", Reply::Unsigned),
    Forward(Command::GetQuarantineListSubmitDate, "GetQuarantineList_SubmitDate", "I", Reply::Unsigned),
    Forward(Command::SetQuarantineListSubmitStatus, "SetQuarantineList_SubmitStatus", "IS", Reply::Bool, Access::Administrator),
    Forward(Command::ScanFileW, "ScanFileW", "TN", Reply::Name),
    Forward(Command::PackSubmitFile, "PackSubmitFile", "ITTTTTTT", Reply::Text, Access::Administrator),
    Forward(Command::GetQuarantineListFileSize, "GetQuarantineList_FileSize", "I", Reply::Unsigned),
    Forward(Command::SetTemporaryDirectoryPath, "SetTemporaryDirectoryPath", "T", Reply::Signed, Access::Administrator),
    Forward(Command::SetUpdateTemporaryPath, "SetUpdateTemporaryPath", "T", Reply::Signed, Access::Administrator),
    Group(Command::PutSuspectFileJob, &RunUpdateJobCommand),
    Group(Command::GetIniFileJob, &RunUpdateJobCommand),
    Group(Command::GetStringJob, &RunUpdateJobCommand),
    Group(Command::GetStatusJob, &RunUpdateJobCommand),
    Group(Command::GetCustomUpdateJob, &RunUpdateJobCommand),
    Forward(Command::SetUpdateLog, "SetUpdateLog", "TB", Reply::Bool, Access::Administrator),
    Group(Command::TerminateUpdateJob, &RunUpdateJobCommand),
    Forward(Command::SetReplaceList, "SetReplaceList", "T", Reply::Bool, Access::Administrator),
    Forward(Command::SetRegistryKey, "SetRegistryKey", "T", Reply::Bool, Access::Administrator),
    Forward(Command::LoadFalsePositives, "LoadFalsePositives", "", Reply::Signed),
    Group(Command::LoadEngine, &RunLibraryCommand),
    Group(Command::LoadUpdate, &RunLibraryCommand),
    Group(Command::LoadCore, &RunLibraryCommand),
    Group(Command::ProcessFilename, &RunClientCommand),
    Forward(Command::SetParserFilePath, "SetParserFilePath", "T", Reply::Signed, Access::Administrator),
    Group(Command::ClientCount, &RunClientCommand),
    Group(Command::ClientName, &RunClientCommand),
    Group(Command::ClientConnectTime, &RunClientCommand),
    Group(Command::TerminateClient, &RunClientCommand),
    Group(Command::RegisterServer, &RunFileCommand),
    Group(Command::ReplaceFilesInUse, &RunClientCommand),
    Forward(Command::LoadSignatureDatabase, "LoadSignatureDatabase", "", Reply::Signed),
    Group(Command::StartIds, &RunLibraryCommand),
    Group(Command::StopIds, &RunLibraryCommand),
    Group(Command::CheckFileLayoutW, &RunLibraryCommand),
    Group(Command::StartFilesMonitor, &RunFileCommand),
    Group(Command::AddMonitoredFolder, &RunFileCommand),
    Group(Command::RemoveMonitoredFolder, &RunFileCommand),
    Group(Command::StopFilesMonitor, &RunFileCommand),
    Group(Command::SetPolicies, &RunUpdateJobCommand),
    Group(Command::GetPolicyJob, &RunUpdateJobCommand),
    Group(Command::UpdateJobRunning, &RunUpdateJobCommand),
    Group(Command::GetCustomUpdate, &RunUpdateJobCommand),
    Forward(Command::DialerFileScan, "DialerFileScan", "T", Reply::Signed),
    Group(Command::MissingFiles, &RunFileCommand),
    Group(Command::FilesChanged, &RunFileCommand),
    Forward(Command::FreeUnPackingLibraries, "FreeUnPackingLibraries", "", Reply::Signed),
    Group(Command::ClientNameFirstPart, &RunClientCommand),
    Group(Command::ClientNameSecondPart, &RunClientCommand),
    Group(Command::ClientNameRest, &RunClientCommand),
    Group(Command::SetProcessId, &RunClientCommand),
    Group(Command::LoadQuarantine, &RunLibraryCommand),
    Forward(Command::SetCompressedFileSize, "SetCompressedFileSize", "I", Reply::Empty),
    Forward(Command::SetQuarantineLog, "SetQuarantineLog", "TB", Reply::Bool, Access::Administrator),
    Forward(Command::GetQuarantineLogSize, "GetQuarantineLogSize", "", Reply::Unsigned),
    Forward(Command::GetQuarantineLogDate, "GetQuarantineLog_Date", "I", Reply::Unsigned),
    Forward(Command::GetQuarantineLogEvent, "GetQuarantineLog_Event", "I", Reply::Unsigned),
    Forward(Command::GetQuarantineLogInfectionType, "GetQuarantineLog_InfectionType", "I", Reply::Unsigned),
    Forward(Command::GetQuarantineLogInfectionPath, "GetQuarantineLog_InfectionPath", "I", Reply::QuarantineText),
    Forward(Command::GetQuarantineLogInfectionName, "GetQuarantineLog_InfectionName", "I", Reply::QuarantineText),
    Forward(Command::GetQuarantineLogInfectionRisk, "GetQuarantineLog_InfectionRisk", "I", Reply::Unsigned),
    Forward(Command::QuarantineLogRemoveItem, "QuarantineLog_RemoveItem", "I", Reply::Signed, Access::Administrator),
    Forward(Command::QuarantineLogClear, "QuarantineLog_Clear", "", Reply::Signed, Access::Administrator),
    Forward(Command::SetQuarantineLogIntegrity, "SetQuarantineLogIntegrity", "TI", Reply::Signed, Access::Administrator),
    Group(Command::OpenIdsLog, &RunIdsLogCommand),
    Group(Command::IdsLogLastId, &RunIdsLogCommand),
    Group(Command::IdsLogDate, &RunIdsLogCommand),
    Group(Command::IdsLogEvent, &RunIdsLogCommand),
    Group(Command::IdsLogFileName, &RunIdsLogCommand),
    Group(Command::IdsLogProcessId, &RunIdsLogCommand),
    Group(Command::IdsLogInfection, &RunIdsLogCommand),
    Group(Command::AddIdsLogRow, &RunIdsLogCommand),
    Group(Command::DeleteIdsLogRow, &RunIdsLogCommand),
    Group(Command::ClearIdsLog, &RunIdsLogCommand),
    Group(Command::SetRecordsLimit, &RunIdsLogCommand),
    Forward(Command::GetUpdateLogSize, "GetUpdateLogSize", "", Reply::Unsigned),
    Forward(Command::GetUpdateLogAutoUpdate, "GetUpdateLog_AutoUpdate", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogStarted, "GetUpdateLog_Started", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogFinished, "GetUpdateLog_Finished", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogFilesCount, "GetUpdateLog_FilesCount", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogTotalSize, "GetUpdateLog_TotalSize", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogResult, "GetUpdateLog_Result", "I", Reply::Unsigned),
    Forward(Command::GetUpdateLogDetailsID, "GetUpdateLog_DetailsID", "II", Reply::Unsigned),
    Forward(Command::GetUpdateLogDetails, "GetUpdateLog_Details", "I", Reply::UpdateText),
    Forward(Command::GetUpdateLogModulesID, "GetUpdateLog_ModulesID", "II", Reply::Unsigned),
    Forward(Command::GetUpdateLogModules, "GetUpdateLog_Modules", "I", Reply::UpdateText),
    Forward(Command::UpdateLogRemoveItem, "UpdateLog_RemoveItem", "I", Reply::Signed, Access::Administrator),
    Forward(Command::UpdateLogClear, "UpdateLog_Clear", "", Reply::Signed, Access::Administrator),
    Forward(Command::SetUpdateLogIntegrity, "SetUpdateLogIntegrity", "TI", Reply::Signed, Access::Administrator),
    Forward(Command::SetUsedLibrary, "SetUsedLibrary", "I", Reply::Bool),
    Group(Command::ProcessModules, &RunClientCommand),
    Forward(Command::ScanFileExW, "ScanFileExW", "IITN", Reply::Name),
    Group(Command::ProveProcessId, &RunClientCommand),
};

// Compares the table with kAllCommands in both directions. The loops count the rows of each listed
// code, so a missing row (0) and a doubled one (2) both fail. With listed codes A and B, the rows
// A, A, B fail because A counts 2, and the single row A fails because B counts 0.
constexpr bool EveryCommandHasOneRow() {
  for (Command command : kAllCommands) {
    int rows = 0;
    for (const Row& row : kRows) rows += row.code == command ? 1 : 0;
    if (rows != 1) return false;
  }
  // Catches what the loops cannot see, a row whose code is not listed. For listed codes A and B
  // and rows A, B, X each count is 1, but the sizes 3 and 2 differ.
  return std::size(kRows) == std::size(kAllCommands);
}
static_assert(EveryCommandHasOneRow(), "every request code needs exactly one row, and every row a listed code");

// Checks the forwarded rows during the build, so a misspelt export name or an unknown argument
// letter stops the compiler instead of showing up at a client's first request. The names are texts
// here, so without this check the compiler would accept any spelling.
constexpr bool EveryRowIsWellFormed() {
  for (const Row& row : kRows) {
    // Group rows carry an empty forwarded part, which would fail the tests below.
    if (row.handler != nullptr) continue;
    // The null test comes first, so IsForwardableExport is handed a real name.
    if (row.forwarded.Export == nullptr || !IsForwardableExport(row.forwarded.Export) ||
        !HasKnownArgumentKinds(row.forwarded.Arguments)) {
      return false;
    }
  }
  return true;
}
static_assert(EveryRowIsWellFormed(), "a forwarded row names an export of a public list, with known argument kinds");

// The row of each code, by its index in kRows; kNoRow for codes without one.
constexpr uint8_t kNoRow = 0xFF;
// Keeps each row index apart from the kNoRow mark and within a uint8_t. The comparison is strict,
// so the table may grow to 254 rows, with indexes 0 to 253; beyond that, both the element type of
// the lookup array and the mark have to become wider.
static_assert(std::size(kRows) < kNoRow);
// Inverts the table into an array indexed by code, so that a request finds its row in one step
// instead of a search. ScanDirectory stands at index 6 of kRows, after the six registry rows, so
// the entry at its code holds 6. A code with two rows would keep the later one without notice;
// EveryCommandHasOneRow has ruled that out by this point.
constexpr std::array<uint8_t, 256> RowByCode() {
  std::array<uint8_t, 256> rows{};
  // Has to come before the loop. Without it a code that has no row would keep the value 0, which
  // is the index of the ReadBinary row, and such a request would be run as a registry read.
  rows.fill(kNoRow);
  for (size_t index = 0; index < std::size(kRows); ++index) rows[static_cast<uint8_t>(kRows[index].code)] = index;
  return rows;
}
// Computed by the compiler and constant afterwards, so handler threads read it without a lock and
// it does not depend on the order in which globals are initialised.
constexpr std::array<uint8_t, 256> kRowByCode = RowByCode();

}  // namespace

// Takes a request from its code to the reply text: reserved codes are turned away, the row is
// looked up, and then either the export named in the row is called or the handler group runs. The
// context is passed on by reference, so what a command changes in it, such as EndAfterReply, is
// seen by the session after the reply. Exceptions are not caught here: a CommandError from a
// malformed argument passes through to the caller.
std::wstring RunCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  if (IsReservedCommand(code)) return std::wstring();
  const uint8_t index = kRowByCode[code];  // a uint8_t code is always within the 256 entries
  // Must stand before the access to kRows, since the mark 255 lies past the end of the table.
  if (index == kNoRow) return std::wstring();
  const Row& row = kRows[index];
  if (row.handler == nullptr) return RunForwardedCommand(row.forwarded, context, arguments);
  // A group returns nullopt for a code it has no case for; the client then gets the same empty
  // text as for an unknown code.
  return row.handler(code, context, arguments).value_or(std::wstring());
}

}  // namespace dw::service
