// One vtscan run; see FolderScanner.h.
#include "FolderScanner.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "EngineApi.h"
#include "Handle.h"
#include "PendingReport.h"
#include "ScanAbort.h"

namespace dw::scanner {
namespace {

std::wstring CategoryText(uint8_t category) {
  switch (category) {
    case 1: return L"RAS";
    case 2: return L"TAPI";
    case 3: return L"CAPI";
    case 10: return L"company";
    default: return L"other";
  }
}

std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text != nullptr ? text : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return message.empty() ? L"error " + std::to_wstring(error) : message;
}

// What the engine's handlers feed; they run on the scanning thread, which is vtscan's main one.
struct Session {
  ScannerOutput& output;
  PendingReport& report;
  ScanTally tally;
};
std::atomic<Session*> gSession{nullptr};

int32_t WINAPI OnMessage(uint8_t type, const wchar_t* text) {
  Session* session = gSession.load();
  if (session == nullptr) return 1;
  const std::wstring path = text != nullptr ? text : L"";
  switch (type) {
    case dw::engine::kMessageFile:
      ++session->tally.files;
      break;
    case dw::engine::kMessageUnreadable:
      ++session->tally.unreadable;
      session->output.Error(path + L": could not be read");
      break;
    case dw::engine::kMessagePartlyRead:
      ++session->tally.partial;
      session->output.Error(path + L": too large, only its first 64 MB were scanned");
      break;
    case dw::engine::kMessageMalformed:
      ++session->tally.malformed;
      session->output.Error(path + L": malformed program");
      break;
    default:
      break;
  }
  return AbortRequested() ? 1 : 0;
}

int32_t WINAPI OnInfection(uint8_t, const wchar_t* object, const wchar_t* name, uint8_t kind) {
  Session* session = gSession.load();
  if (session == nullptr) return 0;
  const std::wstring line = FindingLine(object != nullptr ? object : L"", name != nullptr ? name : L"", kind);
  ++session->tally.found;
  session->output.Line(line);
  session->report.AddLine(line);
  return 1;
}

// Adds a command-line path to the engine's list: a file as itself, a folder as itself with -r,
// else the files directly in it. False, with the reason printed, when it cannot be scanned.
bool AddPath(const std::wstring& argument, bool recursive, std::wstring& list, ScannerOutput& output) {
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(argument.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length == 0 || length >= std::size(full)) {
    output.Error(L"vtscan: " + argument + L": " + ErrorText(GetLastError()));
    return false;
  }
  std::wstring path = full;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    output.Error(L"vtscan: " + argument + L": " + ErrorText(GetLastError()));
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
      output.Error(L"vtscan: " + argument + L": " + ErrorText(GetLastError()));
      return false;
    }
    list += path + L"|";
    return true;
  }
  if (path.back() != L'\\') path += L'\\';
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((path + L"*").c_str(), &found));
  if (!find) {
    output.Error(L"vtscan: " + argument + L": " + ErrorText(GetLastError()));
    return false;
  }
  if (recursive) {
    list += path + L"|";
    return true;
  }
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) list += path + found.cFileName + L"|";
  } while (FindNextFileW(find.Get(), &found));
  return true;
}

double SecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart == 0 ? 0.0
                                 : static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<std::wstring> SummaryLines(const ScanTally& tally, double seconds, bool aborted) {
  auto count = [](uint64_t value) { return std::to_wstring(value); };
  wchar_t time[32];
  swprintf(time, std::size(time), L"%.2f s", seconds);
  std::vector<std::wstring> lines = {L"----------- SCAN SUMMARY -----------",
                                     L"Scanned files: " + count(tally.files),
                                     L"Dialers found: " + count(tally.found),
                                     L"Unreadable files: " + count(tally.unreadable),
                                     L"Files too large to be read whole: " + count(tally.partial),
                                     L"Malformed programs: " + count(tally.malformed),
                                     L"Paths not scanned: " + count(tally.errors),
                                     std::wstring(L"Scan time: ") + time};
  if (aborted) lines.push_back(L"Scan aborted");
  return lines;
}

}  // namespace

std::wstring FindingLine(const std::wstring& object, const std::wstring& name, uint8_t category) {
  return object + L": " + name + L" " + CategoryText(category);
}

int RunFolderScanner(const ScannerOptions& options, const std::wstring& engineFolder, ScannerOutput& output) {
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);

  ScopedModule engine(LoadLibraryExW((engineFolder + L"engine.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  dw::engine::Exports api;
  if (engine) api.Bind(engine.Get());
  if (!engine || !api.ScanDirectory || !api.SetMessageHandler || !api.SetInfectionHandler || !api.SetScanThreads) {
    output.Error(L"vtscan: the scanning engine (engine.dll beside vtscan.exe) could not be loaded");
    return kExitError;
  }
  if (api.LoadEngineLibrary) api.LoadEngineLibrary();
  if (api.Init) api.Init();
  if (!api.SetScanThreads(static_cast<int32_t>(options.jobs))) {
    output.Error(L"vtscan: the engine refused " + std::to_wstring(options.jobs) + L" threads");
    return kExitError;
  }

  PendingReport report;
  if (!options.report.empty() && !report.Open(options.report)) {
    output.Error(L"vtscan: the report " + options.report + L" cannot be written: " + ErrorText(GetLastError()));
    return kExitError;
  }

  Session session{output, report, {}};
  std::wstring list = L"|";
  for (const auto& path : options.paths) {
    if (!AddPath(path, options.recursive, list, output)) ++session.tally.errors;
  }

  int32_t result = 0;
  if (list.size() > 1 && !AbortRequested()) {
    gSession = &session;
    api.SetInfectionHandler(&OnInfection);
    api.SetMessageHandler(&OnMessage);
    result = api.ScanDirectory(list.c_str());
    api.SetMessageHandler(nullptr);
    api.SetInfectionHandler(nullptr);
    gSession = nullptr;
  }
  const bool aborted = AbortRequested();
  if (result < 0) {
    output.Error(L"vtscan: the scan failed");
    ++session.tally.errors;
  }
  for (const auto& line : SummaryLines(session.tally, SecondsSince(start), aborted)) {
    output.Line(line);
    report.AddLine(line);
  }
  if (aborted) {
    report.Discard();
    output.Error(L"vtscan: scan aborted; no report was written");
    return kExitError;
  }
  if (report.IsOpen() && !report.Commit()) {
    output.Error(L"vtscan: the report " + options.report + L" could not be written");
    return kExitError;
  }
  if (session.tally.errors != 0 || result < 0) return kExitError;
  return session.tally.found != 0 ? kExitFound : kExitClean;
}

}  // namespace dw::scanner
