// engine.dll's scanning exports. Results of the scans: the number of detections reported (a scan
// stopped by its caller reports what it found until then); -1 when the call failed.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "EngineApi.h"
#include "DialerClassifier.h"
#include "EngineState.h"
#include "CallerText.h"
#include "FileContent.h"
#include "ObjectScans.h"
#include "SignatureStore.h"

using dw::engine::EngineState;
using dw::engine::ScanConfig;
using dw::engine::ScanRun;

namespace {

constexpr size_t kNameBufferSize = 256;

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

template <typename Scan>
int32_t RunScan(Scan&& scan) try {
  ScanRun run = EngineState::Instance().NewRun();
  scan(run);
  return run.Found();
} catch (...) {
  return -1;
}

// Classifies one file for the name exports: the detection name as ANSI text in the caller's
// 256-byte buffer, true when the file is a dialer.
BOOL NameDetection(const wchar_t* path, char* buffer, uint32_t settings) try {
  if (buffer) buffer[0] = 0;
  if (!path) return FALSE;
  ScanConfig config = EngineState::Instance().Config();
  if (settings != 0) config.Settings = settings;
  ScanRun run(config, dw::engine::SignatureStore::Instance().Current(), nullptr, nullptr);
  const auto detection = run.Classify(path);
  if (!detection) return FALSE;
  if (buffer) {
    const size_t length = std::min(detection.Name.size(), kNameBufferSize - 1);
    std::memcpy(buffer, detection.Name.data(), length);
    buffer[length] = 0;
  }
  return TRUE;
} catch (...) {
  return FALSE;
}

BOOL ChangeConfig(void (*change)(ScanConfig&, const std::wstring&), const wchar_t* text) try {
  const std::wstring value = Text(text);
  EngineState::Instance().Change([&](ScanConfig& config) { change(config, value); });
  return TRUE;
} catch (...) {
  return FALSE;
}

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_ENGINE_EXPORTS(DW_EXPORT_DECLARATION)

BOOL WINAPI LoadEngineLibrary() { return TRUE; }

// Nothing to prepare beyond what the first use does; the signatures load on the first scan.
int32_t WINAPI Init() { return 1; }

void WINAPI SetMessageHandler(dw::engine::MessageHandler handler) { EngineState::Instance().SetMessageHandler(handler); }

void WINAPI SetInfectionHandler(dw::engine::InfectionHandler handler) {
  EngineState::Instance().SetInfectionHandler(handler);
}

BOOL WINAPI ScanFileW(const wchar_t* path, char* name) { return NameDetection(path, name, 0); }

// (settings word for this file, 0: the current one; reserved; path; name buffer)
BOOL WINAPI ScanFileExW(int32_t settings, int32_t, const wchar_t* path, char* name) {
  return NameDetection(path, name, static_cast<uint32_t>(settings));
}

// The dialer category of a file: 1 RAS, 2 TAPI, 3 CAPI, 10 company, 100 other; 0 not a dialer.
// Only the false positives of the signature data apply here, not the scan filters.
int32_t WINAPI DialerFileScan(const wchar_t* path) try {
  if (!path) return 0;
  const auto signatures = dw::engine::SignatureStore::Instance().Current();
  ScanConfig unfiltered;
  ScanRun run(unfiltered, signatures, nullptr, nullptr);
  return run.Classify(path).Category;
} catch (...) {
  return 0;
}

int32_t WINAPI ScanFile(const wchar_t* path) {
  return RunScan([&](ScanRun& run) { dw::engine::ScanSingleFile(run, Text(path)); });
}

int32_t WINAPI ScanDirectory(const wchar_t* folders) {
  return RunScan([&](ScanRun& run) { dw::engine::ScanFolders(run, Text(folders)); });
}

int32_t WINAPI ScanMemory() {
  return RunScan([](ScanRun& run) { dw::engine::ScanProcesses(run); });
}

int32_t WINAPI ScanRegistry() {
  return RunScan([](ScanRun& run) { dw::engine::ScanStartupPrograms(run); });
}

// The signature data describes no traces or cookies of dialers, so these scans have nothing to
// look for and report nothing.
int32_t WINAPI ScanTraces() { return 0; }
int32_t WINAPI ScanCookies() { return 0; }
int32_t WINAPI ScanIECookies(const wchar_t*) { return 0; }
int32_t WINAPI ScanMozillaCookies(const wchar_t*) { return 0; }

int32_t WINAPI SetScanSettings(int32_t settings) try {
  EngineState::Instance().Change([&](ScanConfig& config) { config.Settings = static_cast<uint32_t>(settings); });
  return 1;
} catch (...) {
  return 0;
}

int32_t WINAPI GetScanSettings() try {
  return static_cast<int32_t>(EngineState::Instance().Config().Settings);
} catch (...) {
  return 0;
}

// (report import dialers, report company dialers, report other dialers)
BOOL WINAPI SetInfectionFilter(bool importDialers, bool companyDialers, bool otherDialers) try {
  EngineState::Instance().Change([&](ScanConfig& config) {
    config.ReportImportDialers = importDialers;
    config.ReportCompanyDialers = companyDialers;
    config.ReportOtherDialers = otherDialers;
  });
  return TRUE;
} catch (...) {
  return FALSE;
}

BOOL WINAPI SetExtensionList(const wchar_t* list) {
  return ChangeConfig([](ScanConfig& c, const std::wstring& v) { c.Extensions = dw::engine::ParseExtensionList(v); },
                      list);
}

BOOL WINAPI ResetExtensionList() {
  return ChangeConfig([](ScanConfig& c, const std::wstring&) { c.Extensions.clear(); }, nullptr);
}

const wchar_t* WINAPI GetExtensionList() try {
  return dw::ThreadText(dw::engine::ExtensionListText(EngineState::Instance().Config().Extensions));
} catch (...) {
  return L"";
}

BOOL WINAPI SetExcludeExtensionList(const wchar_t* list) {
  return ChangeConfig(
      [](ScanConfig& c, const std::wstring& v) { c.ExcludedExtensions = dw::engine::ParseExtensionList(v); }, list);
}

BOOL WINAPI ResetExcludeExtensionList() {
  return ChangeConfig([](ScanConfig& c, const std::wstring&) { c.ExcludedExtensions.clear(); }, nullptr);
}

const wchar_t* WINAPI GetExcludeExtensionList() try {
  return dw::ThreadText(
      dw::engine::ExtensionListText(EngineState::Instance().Config().ExcludedExtensions));
} catch (...) {
  return L"";
}

int32_t WINAPI ClearWhiteList() {
  return ChangeConfig([](ScanConfig& c, const std::wstring&) { c.WhiteList.clear(); }, nullptr) ? 1 : 0;
}

// Adds a file path, a folder path ending in "\" or a detection name (compared without case); 0
// once the list holds kMaxWhiteListItems, so that no caller grows a host's memory without end.
int32_t WINAPI AddItemToWhiteList(const wchar_t* item) try {
  if (!item || !*item) return 0;
  bool added = false;
  const std::wstring entry = dw::engine::UpperText(item);
  EngineState::Instance().Change([&](ScanConfig& config) {
    if (config.WhiteList.size() >= dw::engine::kMaxWhiteListItems) return;
    config.WhiteList.push_back(entry);
    added = true;
  });
  return added ? 1 : 0;
} catch (...) {
  return 0;
}

// Reads the signature data again for its false positives; their number, -1 on failure.
int32_t WINAPI LoadFalsePositives() try {
  return dw::engine::SignatureStore::Instance().ReloadFalsePositives();
} catch (...) {
  return -1;
}

// An extra signature file, read with the signature folder's files from the next load on.
int32_t WINAPI SetParserFilePath(const wchar_t* path) try {
  return dw::engine::SignatureStore::Instance().SetParserFile(Text(path)) ? 1 : 0;
} catch (...) {
  return 0;
}

// 0, with the limit unchanged, for a size of 0 or less or above kMaxCompressedFileSize.
int32_t WINAPI SetCompressedFileSize(int32_t bytes) try {
  if (bytes <= 0 || static_cast<uint32_t>(bytes) > dw::engine::kMaxCompressedFileSize) return 0;
  EngineState::Instance().Change([&](ScanConfig& config) { config.CompressedFileSize = static_cast<uint32_t>(bytes); });
  return 1;
} catch (...) {
  return 0;
}

// 0 for one worker per processor, else 1 to kMaxScanThreads; anything else is refused.
int32_t WINAPI SetScanThreads(int32_t threads) try {
  if (threads < 0 || static_cast<uint32_t>(threads) > dw::engine::kMaxScanThreads) return 0;
  EngineState::Instance().Change([&](ScanConfig& config) { config.Threads = static_cast<uint32_t>(threads); });
  return 1;
} catch (...) {
  return 0;
}

// Archives are unpacked in memory, with nothing kept between files, so there is nothing to free.
int32_t WINAPI FreeUnPackingLibraries() { return 1; }

void WINAPI SelectSettingsProfile(uint32_t profile) { EngineState::SelectProfile(profile); }

void WINAPI ReleaseSettingsProfile(uint32_t profile) try {
  EngineState::Instance().ReleaseProfile(profile);
} catch (...) {
}

}  // extern "C"
