// Commands that call one export of a loaded library; see ForwardedCommands.h.
#include "ForwardedCommands.h"

#include <windows.h>

#include <map>

#include "libraries/LibraryHub.h"
#include "Protocol.h"
#include "StdcallInvoke.h"
#include "Values.h"

namespace dw::service {
namespace {

// Argument kinds, one letter each: T text, I integer (64-bit, passed as its low 32 bits),
// B boolean (0 or 1), S submit flag (true -1, false 0), N the 256-byte name buffer.
enum class Reply { Signed, Unsigned, Bool, Text, QuarantineText, UpdateText, Name, Empty };

struct Forwarded {
  const char* Export;
  const char* Arguments;
  Reply Form;
};

const std::map<Command, Forwarded>& Table() {
  static const std::map<Command, Forwarded> table = {
      {Command::ScanDirectory, {"ScanDirectory", "T", Reply::Signed}},
      {Command::ScanFile, {"ScanFile", "T", Reply::Signed}},
      {Command::ScanMemory, {"ScanMemory", "", Reply::Signed}},
      {Command::ScanRegistry, {"ScanRegistry", "", Reply::Signed}},
      {Command::ScanTraces, {"ScanTraces", "", Reply::Signed}},
      {Command::ScanCookies, {"ScanCookies", "", Reply::Signed}},
      {Command::ScanIECookies, {"ScanIECookies", "T", Reply::Signed}},
      {Command::ScanMozillaCookies, {"ScanMozillaCookies", "T", Reply::Signed}},
      {Command::Init, {"Init", "", Reply::Signed}},
      {Command::SetScanSettings, {"SetScanSettings", "I", Reply::Signed}},
      {Command::GetScanSettings, {"GetScanSettings", "", Reply::Signed}},
      {Command::GetSignatureCount, {"GetSignatureCount", "", Reply::Unsigned}},
      {Command::SetDatabaseDirectoryPath, {"SetDatabaseDirectoryPath", "T", Reply::Signed}},
      {Command::RefreshQuarantineList, {"RefreshQuarantineList", "", Reply::Signed}},
      {Command::GetQuarantineListSize, {"GetQuarantineListSize", "", Reply::Unsigned}},
      {Command::SetQuarantineDirectoryPath, {"SetQuarantineDirectoryPath", "T", Reply::Signed}},
      {Command::GetQuarantineListDate, {"GetQuarantineList_Date", "I", Reply::QuarantineText}},
      {Command::RestoreQuarantineEntry, {"RestoreQuarantineEntry", "IT", Reply::Signed}},
      {Command::SetInfectionFilter, {"SetInfectionFilter", "BBB", Reply::Bool}},
      {Command::ClearWhiteList, {"ClearWhiteList", "", Reply::Signed}},
      {Command::AddItemToWhiteList, {"AddItemToWhiteList", "T", Reply::Signed}},
      {Command::RemoveInfection, {"RemoveInfection", "ITTII", Reply::Signed}},
      {Command::SetExtensionList, {"SetExtensionList", "T", Reply::Bool}},
      {Command::ResetExtensionList, {"ResetExtensionList", "", Reply::Bool}},
      {Command::GetExtensionList, {"GetExtensionList", "", Reply::Text}},
      {Command::SetExcludeExtensionList, {"SetExcludeExtensionList", "T", Reply::Bool}},
      {Command::ResetExcludeExtensionList, {"ResetExcludeExtensionList", "", Reply::Bool}},
      {Command::GetExcludeExtensionList, {"GetExcludeExtensionList", "", Reply::Text}},
      {Command::QuarantineListRemoveBackup, {"QuarantineList_RemoveBackup", "I", Reply::Bool}},
      {Command::GetQuarantineListInfectionType, {"GetQuarantineList_InfectionType", "I", Reply::Unsigned}},
      {Command::GetQuarantineListInfectionPath, {"GetQuarantineList_InfectionPath", "I", Reply::QuarantineText}},
      {Command::GetQuarantineListInfectionName, {"GetQuarantineList_InfectionName", "I", Reply::QuarantineText}},
      {Command::GetQuarantineListInfectionRisk, {"GetQuarantineList_InfectionRisk", "I", Reply::Unsigned}},
      {Command::GetQuarantineListSubmitDate, {"GetQuarantineList_SubmitDate", "I", Reply::Unsigned}},
      {Command::SetQuarantineListSubmitStatus, {"SetQuarantineList_SubmitStatus", "IS", Reply::Bool}},
      {Command::ScanFileW, {"ScanFileW", "TN", Reply::Name}},
      {Command::PackSubmitFile, {"PackSubmitFile", "ITTTTTTT", Reply::Text}},
      {Command::GetQuarantineListFileSize, {"GetQuarantineList_FileSize", "I", Reply::Unsigned}},
      {Command::SetTemporaryDirectoryPath, {"SetTemporaryDirectoryPath", "T", Reply::Signed}},
      {Command::LoadFalsePositives, {"LoadFalsePositives", "", Reply::Signed}},
      {Command::SetParserFilePath, {"SetParserFilePath", "T", Reply::Signed}},
      {Command::LoadSignatureDatabase, {"LoadSignatureDatabase", "", Reply::Signed}},
      {Command::DialerFileScan, {"DialerFileScan", "T", Reply::Signed}},
      {Command::FreeUnPackingLibraries, {"FreeUnPackingLibraries", "", Reply::Signed}},
      {Command::SetCompressedFileSize, {"SetCompressedFileSize", "I", Reply::Empty}},
      {Command::ScanFileExW, {"ScanFileExW", "IITN", Reply::Name}},
      {Command::SetQuarantineLog, {"SetQuarantineLog", "TB", Reply::Bool}},
      {Command::GetQuarantineLogSize, {"GetQuarantineLogSize", "", Reply::Unsigned}},
      {Command::GetQuarantineLogDate, {"GetQuarantineLog_Date", "I", Reply::Unsigned}},
      {Command::GetQuarantineLogEvent, {"GetQuarantineLog_Event", "I", Reply::Unsigned}},
      {Command::GetQuarantineLogInfectionType, {"GetQuarantineLog_InfectionType", "I", Reply::Unsigned}},
      {Command::GetQuarantineLogInfectionPath, {"GetQuarantineLog_InfectionPath", "I", Reply::QuarantineText}},
      {Command::GetQuarantineLogInfectionName, {"GetQuarantineLog_InfectionName", "I", Reply::QuarantineText}},
      {Command::GetQuarantineLogInfectionRisk, {"GetQuarantineLog_InfectionRisk", "I", Reply::Unsigned}},
      {Command::QuarantineLogRemoveItem, {"QuarantineLog_RemoveItem", "I", Reply::Signed}},
      {Command::QuarantineLogClear, {"QuarantineLog_Clear", "", Reply::Signed}},
      {Command::SetQuarantineLogIntegrity, {"SetQuarantineLogIntegrity", "TI", Reply::Signed}},
      {Command::SetUpdateTemporaryPath, {"SetUpdateTemporaryPath", "T", Reply::Signed}},
      {Command::SetUpdateLog, {"SetUpdateLog", "TB", Reply::Bool}},
      {Command::SetReplaceList, {"SetReplaceList", "T", Reply::Bool}},
      {Command::SetRegistryKey, {"SetRegistryKey", "T", Reply::Bool}},
      {Command::GetUpdateLogSize, {"GetUpdateLogSize", "", Reply::Unsigned}},
      {Command::GetUpdateLogAutoUpdate, {"GetUpdateLog_AutoUpdate", "I", Reply::Unsigned}},
      {Command::GetUpdateLogStarted, {"GetUpdateLog_Started", "I", Reply::Unsigned}},
      {Command::GetUpdateLogFinished, {"GetUpdateLog_Finished", "I", Reply::Unsigned}},
      {Command::GetUpdateLogFilesCount, {"GetUpdateLog_FilesCount", "I", Reply::Unsigned}},
      {Command::GetUpdateLogTotalSize, {"GetUpdateLog_TotalSize", "I", Reply::Unsigned}},
      {Command::GetUpdateLogResult, {"GetUpdateLog_Result", "I", Reply::Unsigned}},
      {Command::GetUpdateLogDetailsID, {"GetUpdateLog_DetailsID", "II", Reply::Unsigned}},
      {Command::GetUpdateLogDetails, {"GetUpdateLog_Details", "I", Reply::UpdateText}},
      {Command::GetUpdateLogModulesID, {"GetUpdateLog_ModulesID", "II", Reply::Unsigned}},
      {Command::GetUpdateLogModules, {"GetUpdateLog_Modules", "I", Reply::UpdateText}},
      {Command::UpdateLogRemoveItem, {"UpdateLog_RemoveItem", "I", Reply::Signed}},
      {Command::UpdateLogClear, {"UpdateLog_Clear", "", Reply::Signed}},
      {Command::SetUpdateLogIntegrity, {"SetUpdateLogIntegrity", "TI", Reply::Signed}},
      // Looked up in the update library, which has no such export: its slot stays empty.
      {Command::SetUsedLibrary, {"SetUsedLibrary", "I", Reply::Bool}},
  };
  return table;
}

std::wstring NameReply(bool detected, const char* buffer) {
  if (!detected) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, buffer, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring name(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, buffer, -1, name.data(), length);
  name.resize(static_cast<size_t>(length) - 1);
  return name;
}

std::wstring TextReply(const PinnedExport& pinned, uintptr_t result, const char* freeName) {
  const auto* text = reinterpret_cast<const wchar_t*>(result);
  std::wstring reply = text ? std::wstring(text) : std::wstring();
  if (text && freeName) {
    // Given back to the library that made it.
    if (void* release = pinned.Sibling(freeName)) reinterpret_cast<void(WINAPI*)(const void*)>(release)(text);
  }
  return reply;
}

}  // namespace

std::optional<std::wstring> RunForwardedCommand(uint8_t code, const std::vector<std::wstring>& arguments) {
  const auto found = Table().find(static_cast<Command>(code));
  if (found == Table().end()) return std::nullopt;
  const Forwarded& command = found->second;
  // Arguments are converted first: a malformed one ends the client whether or not the export is there.
  std::vector<uintptr_t> values;
  char name[256] = {};
  size_t position = 0;
  for (const char* kind = command.Arguments; *kind; ++kind) {
    switch (*kind) {
      case 'T': values.push_back(reinterpret_cast<uintptr_t>(Argument(arguments, ++position).c_str())); break;
      case 'I': values.push_back(static_cast<uint32_t>(ParseInteger(Argument(arguments, ++position)))); break;
      case 'B': values.push_back(ParseBoolean(Argument(arguments, ++position)) ? 1u : 0u); break;
      case 'S': values.push_back(ParseBoolean(Argument(arguments, ++position)) ? 0xFFFFFFFFu : 0u); break;
      case 'N': values.push_back(reinterpret_cast<uintptr_t>(name)); break;
    }
  }
  const PinnedExport pinned = PinExport(command.Export);
  if (!pinned) return std::wstring();
  const uintptr_t result = InvokeStdcall(pinned.Function(), values);
  // Integer results live in the low 32 bits of the word; whatever is above them is not the export's.
  const auto low = static_cast<uint32_t>(result);
  switch (command.Form) {
    case Reply::Signed: return SignedReply(static_cast<int32_t>(low));
    case Reply::Unsigned: return UnsignedReply(low);
    case Reply::Bool: return BoolReply((low & 0xFF) != 0);
    case Reply::Text: return TextReply(pinned, result, nullptr);
    case Reply::QuarantineText: return TextReply(pinned, result, "FreeMemQuarantine");
    case Reply::UpdateText: return TextReply(pinned, result, "FreeMemUpdate");
    case Reply::Name: return NameReply((low & 0xFF) != 0, name);
    case Reply::Empty: return std::wstring();
  }
  return std::wstring();
}

}  // namespace dw::service
