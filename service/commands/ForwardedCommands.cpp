// Commands that call one export of a loaded library; see ForwardedCommands.h.
#include "ForwardedCommands.h"

#include <windows.h>

#include <map>

#include "LibraryHub.h"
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

const std::map<uint8_t, Forwarded>& Table() {
  static const std::map<uint8_t, Forwarded> table = {
      {7, {"ScanDirectory", "T", Reply::Signed}},
      {8, {"ScanFile", "T", Reply::Signed}},
      {9, {"ScanMemory", "", Reply::Signed}},
      {10, {"ScanRegistry", "", Reply::Signed}},
      {11, {"ScanTraces", "", Reply::Signed}},
      {12, {"ScanCookies", "", Reply::Signed}},
      {13, {"ScanIECookies", "T", Reply::Signed}},
      {14, {"ScanMozillaCookies", "T", Reply::Signed}},
      {15, {"Init", "", Reply::Signed}},
      {17, {"SetScanSettings", "I", Reply::Signed}},
      {18, {"GetScanSettings", "", Reply::Signed}},
      {19, {"GetSignatureCount", "", Reply::Unsigned}},
      {21, {"SetDatabaseDirectoryPath", "T", Reply::Signed}},
      {23, {"RefreshQuarantineList", "", Reply::Signed}},
      {24, {"GetQuarantineListSize", "", Reply::Unsigned}},
      {25, {"SetQuarantineDirectoryPath", "T", Reply::Signed}},
      {26, {"GetQuarantineList_Date", "I", Reply::QuarantineText}},
      {27, {"RestoreQuarantineEntry", "IT", Reply::Signed}},
      {28, {"SetInfectionFilter", "BBB", Reply::Bool}},
      {29, {"ClearWhiteList", "", Reply::Signed}},
      {30, {"AddItemToWhiteList", "T", Reply::Signed}},
      {31, {"RemoveInfection", "ITTII", Reply::Signed}},
      {32, {"SetExtensionList", "T", Reply::Bool}},
      {33, {"ResetExtensionList", "", Reply::Bool}},
      {34, {"GetExtensionList", "", Reply::Text}},
      {35, {"SetExcludeExtensionList", "T", Reply::Bool}},
      {36, {"ResetExcludeExtensionList", "", Reply::Bool}},
      {37, {"GetExcludeExtensionList", "", Reply::Text}},
      {38, {"QuarantineList_RemoveBackup", "I", Reply::Bool}},
      {39, {"GetQuarantineList_InfectionType", "I", Reply::Unsigned}},
      {40, {"GetQuarantineList_InfectionPath", "I", Reply::QuarantineText}},
      {41, {"GetQuarantineList_InfectionName", "I", Reply::QuarantineText}},
      {42, {"GetQuarantineList_InfectionRisk", "I", Reply::Unsigned}},
      {43, {"GetQuarantineList_SubmitDate", "I", Reply::Unsigned}},
      {44, {"SetQuarantineList_SubmitStatus", "IS", Reply::Bool}},
      {45, {"ScanFileW", "TN", Reply::Name}},
      {46, {"PackSubmitFile", "ITTTTTTT", Reply::Text}},
      {47, {"GetQuarantineList_FileSize", "I", Reply::Unsigned}},
      {48, {"SetTemporaryDirectoryPath", "T", Reply::Signed}},
      {60, {"LoadFalsePositives", "", Reply::Signed}},
      {65, {"SetParserFilePath", "T", Reply::Signed}},
      {76, {"LoadSignatureDatabase", "", Reply::Signed}},
      {94, {"DialerFileScan", "T", Reply::Signed}},
      {97, {"FreeUnPackingLibraries", "", Reply::Signed}},
      {103, {"SetCompressedFileSize", "I", Reply::Empty}},
      {176, {"ScanFileExW", "IITN", Reply::Name}},
      {110, {"SetQuarantineLog", "TB", Reply::Bool}},
      {111, {"GetQuarantineLogSize", "", Reply::Unsigned}},
      {112, {"GetQuarantineLog_Date", "I", Reply::Unsigned}},
      {113, {"GetQuarantineLog_Event", "I", Reply::Unsigned}},
      {114, {"GetQuarantineLog_InfectionType", "I", Reply::Unsigned}},
      {115, {"GetQuarantineLog_InfectionPath", "I", Reply::QuarantineText}},
      {116, {"GetQuarantineLog_InfectionName", "I", Reply::QuarantineText}},
      {117, {"GetQuarantineLog_InfectionRisk", "I", Reply::Unsigned}},
      {118, {"QuarantineLog_RemoveItem", "I", Reply::Signed}},
      {119, {"QuarantineLog_Clear", "", Reply::Signed}},
      {120, {"SetQuarantineLogIntegrity", "TI", Reply::Signed}},
      {49, {"SetUpdateTemporaryPath", "T", Reply::Signed}},
      {55, {"SetUpdateLog", "TB", Reply::Bool}},
      {58, {"SetReplaceList", "T", Reply::Bool}},
      {59, {"SetRegistryKey", "T", Reply::Bool}},
      {150, {"GetUpdateLogSize", "", Reply::Unsigned}},
      {151, {"GetUpdateLog_AutoUpdate", "I", Reply::Unsigned}},
      {152, {"GetUpdateLog_Started", "I", Reply::Unsigned}},
      {153, {"GetUpdateLog_Finished", "I", Reply::Unsigned}},
      {154, {"GetUpdateLog_FilesCount", "I", Reply::Unsigned}},
      {155, {"GetUpdateLog_TotalSize", "I", Reply::Unsigned}},
      {156, {"GetUpdateLog_Result", "I", Reply::Unsigned}},
      {157, {"GetUpdateLog_DetailsID", "II", Reply::Unsigned}},
      {158, {"GetUpdateLog_Details", "I", Reply::UpdateText}},
      {159, {"GetUpdateLog_ModulesID", "II", Reply::Unsigned}},
      {160, {"GetUpdateLog_Modules", "I", Reply::UpdateText}},
      {161, {"UpdateLog_RemoveItem", "I", Reply::Signed}},
      {162, {"UpdateLog_Clear", "", Reply::Signed}},
      {163, {"SetUpdateLogIntegrity", "TI", Reply::Signed}},
      // Looked up in the update library, which has no such export: its slot stays empty.
      {164, {"SetUsedLibrary", "I", Reply::Bool}},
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
  const auto found = Table().find(code);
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
