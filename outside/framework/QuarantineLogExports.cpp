// vtframe.dll: the quarantine log's exports, carried out by the quarantine library the service
// loaded for this process (LoadEngineLibrary has it loaded).
#include <windows.h>

#include <cstdint>

#include "FrameworkApi.h"
#include "CallerText.h"
#include "ExportGuard.h"
#include "Forwarding.h"
#include "WireValues.h"

using namespace dw::framework;
using dw::Command;
using dw::Argument;

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTFRAME_EXPORTS(DW_EXPORT_DECLARATION)

BOOL WINAPI SetQuarantineLog(const wchar_t* path, bool enabled) {
  // The argument list is built inside the lambda, so an allocation failure there is also caught
  // and becomes FALSE. Capturing by reference holds because Guarded runs the body before it
  // returns.
  return Guarded<BOOL>(FALSE, [&] { return BooleanCall(Command::SetQuarantineLog, {Argument(path), BooleanText(enabled)}); });
}

int32_t WINAPI SetQuarantineLogIntegrity(const wchar_t* table, int32_t limit) {
  return Guarded(-1, [&] {
    // The -1 here covers a missing or unreadable reply, the one given to Guarded covers an
    // exception; change them together.
    return SignedCall(Command::SetQuarantineLogIntegrity, {Argument(table), DecimalText(limit)}, -1);
  });
}

uint32_t WINAPI GetQuarantineLogSize() {
  // UnsignedCall's failure value defaults to 0, so a result of 0 can mean a failed call as well as
  // a reply of 0.
  return Guarded(0u, [] { return UnsignedCall(Command::GetQuarantineLogSize, {}); });
}

uint32_t WINAPI GetQuarantineLog_Date(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineLogDate, {DecimalText(index)}); });
}

uint32_t WINAPI GetQuarantineLog_Event(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineLogEvent, {DecimalText(index)}); });
}

uint32_t WINAPI GetQuarantineLog_InfectionType(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineLogInfectionType, {DecimalText(index)}); });
}

wchar_t* WINAPI GetQuarantineLog_InfectionPath(int32_t index) {
  // The result type is spelled out because a bare nullptr would make Guarded deduce nullptr_t.
  // Null comes back when an exception was caught; a missing reply gives empty text from
  // FreedTextCall.
  return Guarded<wchar_t*>(nullptr,
                           [&] { return FreedTextCall(Command::GetQuarantineLogInfectionPath, {DecimalText(index)}); });
}

wchar_t* WINAPI GetQuarantineLog_InfectionName(int32_t index) {
  return Guarded<wchar_t*>(nullptr,
                           [&] { return FreedTextCall(Command::GetQuarantineLogInfectionName, {DecimalText(index)}); });
}

uint32_t WINAPI GetQuarantineLog_InfectionRisk(int32_t index) {
  return Guarded(0u, [&] { return UnsignedCall(Command::GetQuarantineLogInfectionRisk, {DecimalText(index)}); });
}

int32_t WINAPI QuarantineLog_RemoveItem(int32_t index) {
  // The index is sent as given, with no range check on this side.
  return Guarded(0, [&] { return SignedCall(Command::QuarantineLogRemoveItem, {DecimalText(index)}, 0); });
}

int32_t WINAPI QuarantineLog_Clear() {
  return Guarded(0, [] { return SignedCall(Command::QuarantineLogClear, {}, 0); });
}

}  // extern "C"
