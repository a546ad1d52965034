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

std::optional<std::wstring> RunForwarded(uint8_t code, TCommandContext&, const Arguments& arguments) {
  return RunForwardedCommand(code, arguments);
}

struct Row {
  Command code;
  Handler handler;
};

// Each handler group answers the codes of its rows; the forwarded ones call one export of a loaded
// library as their own table says.
constexpr Row kRows[] = {
    {Command::ReadBinary, &RunRegistryCommand},
    {Command::WriteBinary, &RunRegistryCommand},
    {Command::ReadString, &RunRegistryCommand},
    {Command::WriteString, &RunRegistryCommand},
    {Command::DeleteValue, &RunRegistryCommand},
    {Command::ListValues, &RunRegistryCommand},
    {Command::ScanDirectory, &RunForwarded},
    {Command::ScanFile, &RunForwarded},
    {Command::ScanMemory, &RunForwarded},
    {Command::ScanRegistry, &RunForwarded},
    {Command::ScanTraces, &RunForwarded},
    {Command::ScanCookies, &RunForwarded},
    {Command::ScanIECookies, &RunForwarded},
    {Command::ScanMozillaCookies, &RunForwarded},
    {Command::Init, &RunForwarded},
    {Command::SetScanSettings, &RunForwarded},
    {Command::GetScanSettings, &RunForwarded},
    {Command::GetSignatureCount, &RunForwarded},
    {Command::LoadSignaturesOnce, &RunFileCommand},
    {Command::SetDatabaseDirectoryPath, &RunForwarded},
    {Command::RefreshQuarantineList, &RunForwarded},
    {Command::GetQuarantineListSize, &RunForwarded},
    {Command::SetQuarantineDirectoryPath, &RunForwarded},
    {Command::GetQuarantineListDate, &RunForwarded},
    {Command::RestoreQuarantineEntry, &RunForwarded},
    {Command::SetInfectionFilter, &RunForwarded},
    {Command::ClearWhiteList, &RunForwarded},
    {Command::AddItemToWhiteList, &RunForwarded},
    {Command::RemoveInfection, &RunForwarded},
    {Command::SetExtensionList, &RunForwarded},
    {Command::ResetExtensionList, &RunForwarded},
    {Command::GetExtensionList, &RunForwarded},
    {Command::SetExcludeExtensionList, &RunForwarded},
    {Command::ResetExcludeExtensionList, &RunForwarded},
    {Command::GetExcludeExtensionList, &RunForwarded},
    {Command::QuarantineListRemoveBackup, &RunForwarded},
    {Command::GetQuarantineListInfectionType, &RunForwarded},
    {Command::GetQuarantineListInfectionPath, &RunForwarded},
    {Command::GetQuarantineListInfectionName, &RunForwarded},
    {Command::GetQuarantineListInfectionRisk, &RunForwarded},
    {Command::GetQuarantineListSubmitDate, &RunForwarded},
    {Command::SetQuarantineListSubmitStatus, &RunForwarded},
    {Command::ScanFileW, &RunForwarded},
    {Command::PackSubmitFile, &RunForwarded},
    {Command::GetQuarantineListFileSize, &RunForwarded},
    {Command::SetTemporaryDirectoryPath, &RunForwarded},
    {Command::SetUpdateTemporaryPath, &RunForwarded},
    {Command::PutSuspectFileJob, &RunUpdateJobCommand},
    {Command::GetIniFileJob, &RunUpdateJobCommand},
    {Command::GetStringJob, &RunUpdateJobCommand},
    {Command::GetStatusJob, &RunUpdateJobCommand},
    {Command::GetCustomUpdateJob, &RunUpdateJobCommand},
    {Command::SetUpdateLog, &RunForwarded},
    {Command::TerminateUpdateJob, &RunUpdateJobCommand},
    {Command::SetReplaceList, &RunForwarded},
    {Command::SetRegistryKey, &RunForwarded},
    {Command::LoadFalsePositives, &RunForwarded},
    {Command::LoadEngine, &RunLibraryCommand},
    {Command::LoadUpdate, &RunLibraryCommand},
    {Command::LoadCore, &RunLibraryCommand},
    {Command::ProcessFilename, &RunClientCommand},
    {Command::SetParserFilePath, &RunForwarded},
    {Command::ClientCount, &RunClientCommand},
    {Command::ClientName, &RunClientCommand},
    {Command::ClientConnectTime, &RunClientCommand},
    {Command::TerminateClient, &RunClientCommand},
    {Command::RegisterServer, &RunFileCommand},
    {Command::ReplaceFilesInUse, &RunClientCommand},
    {Command::LoadSignatureDatabase, &RunForwarded},
    {Command::StartIds, &RunLibraryCommand},
    {Command::StopIds, &RunLibraryCommand},
    {Command::CheckFileLayoutW, &RunLibraryCommand},
    {Command::StartFilesMonitor, &RunFileCommand},
    {Command::AddMonitoredFolder, &RunFileCommand},
    {Command::RemoveMonitoredFolder, &RunFileCommand},
    {Command::StopFilesMonitor, &RunFileCommand},
    {Command::SetPolicies, &RunUpdateJobCommand},
    {Command::GetPolicyJob, &RunUpdateJobCommand},
    {Command::UpdateJobRunning, &RunUpdateJobCommand},
    {Command::GetCustomUpdate, &RunUpdateJobCommand},
    {Command::DialerFileScan, &RunForwarded},
    {Command::MissingFiles, &RunFileCommand},
    {Command::FilesChanged, &RunFileCommand},
    {Command::FreeUnPackingLibraries, &RunForwarded},
    {Command::ClientNameFirstPart, &RunClientCommand},
    {Command::ClientNameSecondPart, &RunClientCommand},
    {Command::ClientNameRest, &RunClientCommand},
    {Command::SetProcessId, &RunClientCommand},
    {Command::LoadQuarantine, &RunLibraryCommand},
    {Command::SetCompressedFileSize, &RunForwarded},
    {Command::SetQuarantineLog, &RunForwarded},
    {Command::GetQuarantineLogSize, &RunForwarded},
    {Command::GetQuarantineLogDate, &RunForwarded},
    {Command::GetQuarantineLogEvent, &RunForwarded},
    {Command::GetQuarantineLogInfectionType, &RunForwarded},
    {Command::GetQuarantineLogInfectionPath, &RunForwarded},
    {Command::GetQuarantineLogInfectionName, &RunForwarded},
    {Command::GetQuarantineLogInfectionRisk, &RunForwarded},
    {Command::QuarantineLogRemoveItem, &RunForwarded},
    {Command::QuarantineLogClear, &RunForwarded},
    {Command::SetQuarantineLogIntegrity, &RunForwarded},
    {Command::OpenIdsLog, &RunIdsLogCommand},
    {Command::IdsLogLastId, &RunIdsLogCommand},
    {Command::IdsLogDate, &RunIdsLogCommand},
    {Command::IdsLogEvent, &RunIdsLogCommand},
    {Command::IdsLogFileName, &RunIdsLogCommand},
    {Command::IdsLogProcessId, &RunIdsLogCommand},
    {Command::IdsLogInfection, &RunIdsLogCommand},
    {Command::AddIdsLogRow, &RunIdsLogCommand},
    {Command::DeleteIdsLogRow, &RunIdsLogCommand},
    {Command::ClearIdsLog, &RunIdsLogCommand},
    {Command::SetRecordsLimit, &RunIdsLogCommand},
    {Command::GetUpdateLogSize, &RunForwarded},
    {Command::GetUpdateLogAutoUpdate, &RunForwarded},
    {Command::GetUpdateLogStarted, &RunForwarded},
    {Command::GetUpdateLogFinished, &RunForwarded},
    {Command::GetUpdateLogFilesCount, &RunForwarded},
    {Command::GetUpdateLogTotalSize, &RunForwarded},
    {Command::GetUpdateLogResult, &RunForwarded},
    {Command::GetUpdateLogDetailsID, &RunForwarded},
    {Command::GetUpdateLogDetails, &RunForwarded},
    {Command::GetUpdateLogModulesID, &RunForwarded},
    {Command::GetUpdateLogModules, &RunForwarded},
    {Command::UpdateLogRemoveItem, &RunForwarded},
    {Command::UpdateLogClear, &RunForwarded},
    {Command::SetUpdateLogIntegrity, &RunForwarded},
    {Command::SetUsedLibrary, &RunForwarded},
    {Command::ProcessModules, &RunClientCommand},
    {Command::ScanFileExW, &RunForwarded},
};

constexpr bool EveryCommandHasOneRow() {
  for (Command command : kAllCommands) {
    int rows = 0;
    for (const Row& row : kRows) rows += row.code == command ? 1 : 0;
    if (rows != 1) return false;
  }
  return std::size(kRows) == std::size(kAllCommands);
}
static_assert(EveryCommandHasOneRow(), "every request code needs exactly one row, and every row a listed code");

constexpr std::array<Handler, 256> DispatchByCode() {
  std::array<Handler, 256> dispatch{};
  for (const Row& row : kRows) dispatch[static_cast<uint8_t>(row.code)] = row.handler;
  return dispatch;
}
constexpr std::array<Handler, 256> kDispatch = DispatchByCode();

}  // namespace

std::wstring RunCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  if (IsReservedCommand(code)) return std::wstring();
  const Handler handler = kDispatch[code];  // a uint8_t code is always within the 256 entries
  if (handler == nullptr) return std::wstring();
  return handler(code, context, arguments).value_or(std::wstring());
}

}  // namespace dw::service
