// vtframe.dll: the scanning engine's exports, carried out by the engine the service loaded for
// this process. Arguments, results and handler calls are the engine's own (engine.dll); each
// export returns the engine's failure value when no service answers.
#include <windows.h>

#include <cstdint>

#include "FrameworkApi.h"
#include "CallerText.h"
#include "ExportGuard.h"
#include "Forwarding.h"
#include "HandlerSlots.h"
#include "ServiceClient.h"
#include "WireValues.h"

using namespace dw::framework;
using dw::Command;
using dw::Argument;
using dw::FreeCallerText;

namespace {

std::wstring Number(int32_t value) { return DecimalText(value); }

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTFRAME_EXPORTS(DW_EXPORT_DECLARATION)

// Has the service load the engine (61) and the quarantine library (102) for this process; the
// quarantine library then serves the quarantine and its log. TRUE when both requests were carried.
BOOL WINAPI LoadEngineLibrary() {
  return Guarded<BOOL>(FALSE, [] {
    const bool engine = CarriedCall(Command::LoadEngine, {});
    const bool quarantine = CarriedCall(Command::LoadQuarantine, {});
    return engine && quarantine ? TRUE : FALSE;
  });
}

int32_t WINAPI Init() { return Guarded(0, [] { return SignedCall(Command::Init, {}, 0); }); }

int32_t WINAPI SetDatabaseDirectoryPath(const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::SetDatabaseDirectoryPath, {Argument(path)}, 0); });
}

int32_t WINAPI SetTemporaryDirectoryPath(const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::SetTemporaryDirectoryPath, {Argument(path)}, 0); });
}

int32_t WINAPI SetQuarantineDirectoryPath(const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::SetQuarantineDirectoryPath, {Argument(path)}, 0); });
}

// Takes the place of LoadSignatureDatabase. It uses the service's locked load (20), not the plain
// one (76): the console, the wizard and the guard share the service's one engine, so the data is
// loaded once, under the service's lock, and a later call reports the number of signatures
// instead of reloading the data under another client's running scan.
int32_t WINAPI ReLoadSignatureDatabase() {
  return Guarded(-1, [] { return SignedCall(Command::LoadSignaturesOnce, {}, -1); });
}

uint32_t WINAPI GetSignatureCount() {
  return Guarded(0u, [] { return UnsignedCall(Command::GetSignatureCount, {}); });
}

// The handlers stay in this process: the service's engine reports to the service, which passes
// each report on as a message that the library hands to them.
void WINAPI SetMessageHandler(MessageHandler handler) { SetMessageHandlerSlot(handler); }
void WINAPI SetInfectionHandler(InfectionHandler handler) { SetInfectionHandlerSlot(handler); }

BOOL WINAPI ScanFileW(const wchar_t* path, char* name) {
  return Guarded<BOOL>(FALSE, [&] { return NameCall(Command::ScanFileW, {Argument(path)}, name); });
}

BOOL WINAPI ScanFileExW(int32_t settings, int32_t reserved, const wchar_t* path, char* name) {
  return Guarded<BOOL>(FALSE, [&] {
    return NameCall(Command::ScanFileExW, {Number(settings), Number(reserved), Argument(path)}, name);
  });
}

int32_t WINAPI DialerFileScan(const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::DialerFileScan, {Argument(path)}, 0); });
}

int32_t WINAPI ScanFile(const wchar_t* path) {
  return Guarded(-1, [&] { return SignedCall(Command::ScanFile, {Argument(path)}, -1); });
}

int32_t WINAPI ScanDirectory(const wchar_t* folders) {
  return Guarded(-1, [&] { return SignedCall(Command::ScanDirectory, {Argument(folders)}, -1); });
}

int32_t WINAPI ScanMemory() { return Guarded(-1, [] { return SignedCall(Command::ScanMemory, {}, -1); }); }
int32_t WINAPI ScanRegistry() { return Guarded(-1, [] { return SignedCall(Command::ScanRegistry, {}, -1); }); }
int32_t WINAPI ScanTraces() { return Guarded(-1, [] { return SignedCall(Command::ScanTraces, {}, -1); }); }
int32_t WINAPI ScanCookies() { return Guarded(-1, [] { return SignedCall(Command::ScanCookies, {}, -1); }); }

int32_t WINAPI ScanIECookies(const wchar_t* text) {
  return Guarded(-1, [&] { return SignedCall(Command::ScanIECookies, {Argument(text)}, -1); });
}

int32_t WINAPI ScanMozillaCookies(const wchar_t* text) {
  return Guarded(-1, [&] { return SignedCall(Command::ScanMozillaCookies, {Argument(text)}, -1); });
}

int32_t WINAPI SetScanSettings(int32_t settings) {
  return Guarded(0, [&] { return SignedCall(Command::SetScanSettings, {Number(settings)}, 0); });
}

int32_t WINAPI GetScanSettings() { return Guarded(0, [] { return SignedCall(Command::GetScanSettings, {}, 0); }); }

BOOL WINAPI SetInfectionFilter(bool importDialers, bool companyDialers, bool otherDialers) {
  return Guarded<BOOL>(FALSE, [&] {
    return BooleanCall(Command::SetInfectionFilter,
                       {BooleanText(importDialers), BooleanText(companyDialers), BooleanText(otherDialers)});
  });
}

BOOL WINAPI SetExtensionList(const wchar_t* list) {
  return Guarded<BOOL>(FALSE, [&] { return BooleanCall(Command::SetExtensionList, {Argument(list)}); });
}

BOOL WINAPI ResetExtensionList() { return Guarded<BOOL>(FALSE, [] { return BooleanCall(Command::ResetExtensionList, {}); }); }

const wchar_t* WINAPI GetExtensionList() {
  return Guarded<const wchar_t*>(L"", [] { return ThreadTextCall(Command::GetExtensionList, {}); });
}

BOOL WINAPI SetExcludeExtensionList(const wchar_t* list) {
  return Guarded<BOOL>(FALSE, [&] { return BooleanCall(Command::SetExcludeExtensionList, {Argument(list)}); });
}

BOOL WINAPI ResetExcludeExtensionList() {
  return Guarded<BOOL>(FALSE, [] { return BooleanCall(Command::ResetExcludeExtensionList, {}); });
}

const wchar_t* WINAPI GetExcludeExtensionList() {
  return Guarded<const wchar_t*>(L"", [] { return ThreadTextCall(Command::GetExcludeExtensionList, {}); });
}

int32_t WINAPI ClearWhiteList() { return Guarded(0, [] { return SignedCall(Command::ClearWhiteList, {}, 0); }); }

int32_t WINAPI AddItemToWhiteList(const wchar_t* item) {
  return Guarded(0, [&] { return SignedCall(Command::AddItemToWhiteList, {Argument(item)}, 0); });
}

int32_t WINAPI LoadFalsePositives() {
  return Guarded(-1, [] { return SignedCall(Command::LoadFalsePositives, {}, -1); });
}

int32_t WINAPI SetParserFilePath(const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::SetParserFilePath, {Argument(path)}, 0); });
}

// The service passes no result back for this one; 1 says the request was carried.
int32_t WINAPI SetCompressedFileSize(int32_t bytes) {
  return Guarded(0, [&] { return CarriedCall(Command::SetCompressedFileSize, {Number(bytes)}) ? 1 : 0; });
}

int32_t WINAPI FreeUnPackingLibraries() {
  return Guarded(0, [] { return SignedCall(Command::FreeUnPackingLibraries, {}, 0); });
}

int32_t WINAPI RefreshQuarantineList() {
  return Guarded(-1, [] { return SignedCall(Command::RefreshQuarantineList, {}, -1); });
}

uint32_t WINAPI GetQuarantineListSize() {
  return Guarded(0u, [] { return UnsignedCall(Command::GetQuarantineListSize, {}); });
}

wchar_t* WINAPI GetQuarantineList_Date(int32_t index) {
  return Guarded<wchar_t*>(nullptr, [&] { return FreedTextCall(Command::GetQuarantineListDate, {Number(index)}); });
}

uint32_t WINAPI GetQuarantineList_InfectionType(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineListInfectionType, {Number(index)}); });
}

wchar_t* WINAPI GetQuarantineList_InfectionPath(int32_t index) {
  return Guarded<wchar_t*>(nullptr,
                           [&] { return FreedTextCall(Command::GetQuarantineListInfectionPath, {Number(index)}); });
}

wchar_t* WINAPI GetQuarantineList_InfectionName(int32_t index) {
  return Guarded<wchar_t*>(nullptr,
                           [&] { return FreedTextCall(Command::GetQuarantineListInfectionName, {Number(index)}); });
}

uint32_t WINAPI GetQuarantineList_InfectionRisk(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineListInfectionRisk, {Number(index)}); });
}

uint32_t WINAPI GetQuarantineList_SubmitDate(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineListSubmitDate, {Number(index)}); });
}

uint32_t WINAPI GetQuarantineList_FileSize(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineListFileSize, {Number(index)}); });
}

int32_t WINAPI RestoreQuarantineEntry(int32_t index, const wchar_t* path) {
  return Guarded(0, [&] { return SignedCall(Command::RestoreQuarantineEntry, {Number(index), Argument(path)}, 0); });
}

int32_t WINAPI RemoveInfection(int32_t infectionType, const wchar_t* object, const wchar_t* name, int32_t risk,
                               int32_t removeSource) {
  return Guarded(0, [&] {
    return SignedCall(Command::RemoveInfection,
                      {Number(infectionType), Argument(object), Argument(name), Number(risk), Number(removeSource)}, 0);
  });
}

BOOL WINAPI QuarantineList_RemoveBackup(int32_t index) {
  return Guarded<BOOL>(FALSE, [&] { return BooleanCall(Command::QuarantineListRemoveBackup, {Number(index)}); });
}

// The service passes the flag on as -1 or 0, whatever non-zero value the caller gave.
BOOL WINAPI SetQuarantineList_SubmitStatus(int32_t index, int32_t status) {
  return Guarded<BOOL>(FALSE, [&] {
    return BooleanCall(Command::SetQuarantineListSubmitStatus, {Number(index), BooleanText(status != 0)});
  });
}

const wchar_t* WINAPI PackSubmitFile(int32_t index, const wchar_t* folder, const wchar_t* name, const wchar_t* source,
                                     const wchar_t* lastUpdate, const wchar_t* note, const wchar_t* sender,
                                     const wchar_t* email) {
  return Guarded<const wchar_t*>(L"", [&] {
    return ThreadTextCall(Command::PackSubmitFile, {Number(index), Argument(folder), Argument(name), Argument(source),
                                                    Argument(lastUpdate), Argument(note), Argument(sender),
                                                    Argument(email)});
  });
}

void WINAPI FreeMemQuarantine(void* text) { FreeCallerText(text); }
void WINAPI FreeLocalString(void* text) { FreeCallerText(text); }
void WINAPI FreeMemPWideChar(void* text) { FreeCallerText(text); }

}  // extern "C"
