// vtframe.dll: the request codes it sends on the service's control pipe and the codes of the
// service's messages it answers on the message pipe.
#pragma once

#include <cstdint>

namespace dw::framework {

// Requests. Values are the wire codes; the service keeps one table per code.
enum class Command : uint8_t {
  ReadBinary = 1,           // key, value name -> raw units of a binary HKLM value
  WriteBinary = 2,          // key, value name, units -> empty
  ReadString = 3,           // root, key, value name -> string
  WriteString = 4,          // root, key, value name, text -> empty
  DeleteValue = 5,          // root, key, value name -> empty
  ListValues = 6,           // root, key -> "|a|b|"
  ScanDirectory = 7,
  ScanFile = 8,
  ScanMemory = 9,
  ScanRegistry = 10,
  ScanTraces = 11,
  ScanCookies = 12,
  ScanIECookies = 13,
  ScanMozillaCookies = 14,
  Init = 15,
  SetScanSettings = 17,
  GetScanSettings = 18,
  GetSignatureCount = 19,
  LoadSignaturesOnce = 20,  // loads under the service's lock unless already loaded
  SetDatabaseDirectoryPath = 21,
  RefreshQuarantineList = 23,
  GetQuarantineListSize = 24,
  SetQuarantineDirectoryPath = 25,
  GetQuarantineListDate = 26,
  RestoreQuarantineEntry = 27,
  SetInfectionFilter = 28,
  ClearWhiteList = 29,
  AddItemToWhiteList = 30,
  RemoveInfection = 31,
  SetExtensionList = 32,
  ResetExtensionList = 33,
  GetExtensionList = 34,
  SetExcludeExtensionList = 35,
  ResetExcludeExtensionList = 36,
  GetExcludeExtensionList = 37,
  QuarantineListRemoveBackup = 38,
  GetQuarantineListInfectionType = 39,
  GetQuarantineListInfectionPath = 40,
  GetQuarantineListInfectionName = 41,
  GetQuarantineListInfectionRisk = 42,
  GetQuarantineListSubmitDate = 43,
  SetQuarantineListSubmitStatus = 44,
  ScanFileW = 45,
  PackSubmitFile = 46,
  GetQuarantineListFileSize = 47,
  SetTemporaryDirectoryPath = 48,
  LoadFalsePositives = 60,
  LoadEngine = 61,
  LoadUpdate = 62,
  LoadCore = 63,
  ProcessFilename = 64,
  SetParserFilePath = 65,
  StartIds = 80,
  StopIds = 81,
  CheckFileLayoutW = 82,
  DialerFileScan = 94,
  FreeUnPackingLibraries = 97,
  SetProcessId = 101,
  LoadQuarantine = 102,
  SetCompressedFileSize = 103,
  SetQuarantineLog = 110,
  GetQuarantineLogSize = 111,
  GetQuarantineLogDate = 112,
  GetQuarantineLogEvent = 113,
  GetQuarantineLogInfectionType = 114,
  GetQuarantineLogInfectionPath = 115,
  GetQuarantineLogInfectionName = 116,
  GetQuarantineLogInfectionRisk = 117,
  QuarantineLogRemoveItem = 118,
  QuarantineLogClear = 119,
  SetQuarantineLogIntegrity = 120,
  ScanFileExW = 176,
};

// Messages the service sends to the client's message pipe; each is answered with a decimal number.
enum class ServiceMessageCode : uint8_t {
  EngineMessage = 1,    // type, text
  EngineInfection = 2,  // type, object, detection name, kind
  Update = 11,          // update code, text
  ProgramStart = 21,    // program path
  Behaviour = 22,       // behaviour id, process id
  FilesMonitor = 23,    // event id, file path
  Close = 27,           // the service asks this client to go
};

}  // namespace dw::framework
