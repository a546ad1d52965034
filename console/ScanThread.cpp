// The scan thread; see ScanThread.h.
#include "ScanThread.h"

#include <atomic>
#include <cwchar>
#include <cwctype>

#include "ConsoleValues.h"
#include "FileSystem.h"
#include "ScanReport.h"
#include "RulesHelper.h"
#include "ProductStore.h"
#include "SuiteLibraries.h"

namespace dw::console {

namespace {

// The label shows every eleventh file: drawing each one would slow the scan down.
constexpr int kLabelEvery = 11;
constexpr ULONGLONG kLabelIntervalMs = 40;  // at most 25 label paths drawn a second
// The engine reports each percent; on a fast scan that is hundreds a second, and drawing the bar
// each time takes the window's (and, under Wine, the X server's) time from the scan. The bar
// reaches 100 % when the scan ends either way.
constexpr ULONGLONG kProgressIntervalMs = 100;

std::atomic<TScanThread*> runningScan{nullptr};

bool HasEntries(const std::wstring& list) {
  for (const std::wstring& entry : BarFields(list)) {
    if (!entry.empty()) return true;
  }
  return false;
}

const engine::Exports& Engine() { return EngineLibrary::Instance().Exports(); }

}  // namespace

int ProgressPercent(const wchar_t* text) {
  if (text == nullptr) return 100;
  if (std::wcscmp(text, L"1.0000") == 0) return 100;
  wchar_t* end = nullptr;
  const double fraction = std::wcstod(text, &end);
  if (end == text || *end != L'\0' || !(fraction >= 0.0 && fraction <= 1.0)) return 100;
  return static_cast<int>(fraction * 100.0 + 0.5);
}

void TScanThread::RegisterInfectionHandler() {
  if (Engine().SetInfectionHandler) Engine().SetInfectionHandler(&TScanThread::OnInfection);
}

TScanThread::TScanThread(HWND window, ScanRequest request, TextLookup texts, std::wstring lastUpdated,
                         int64_t startTime)
    : window_(window), request_(std::move(request)), report_(std::move(texts)), startTime_(startTime) {
  report_.WriteHeader(lastUpdated, Engine().GetScanSettings ? Engine().GetScanSettings() : 0, request_.memory,
                      request_.folders, request_.files, startTime_);
  // The thread starts only once it is the running scan, so that every handler call finds it.
  TScanThread* none = nullptr;
  if (!runningScan.compare_exchange_strong(none, this)) return;
  thread_.Reset(CreateThread(nullptr, 0, &TScanThread::ThreadMain, this, CREATE_SUSPENDED, nullptr));
  if (!thread_) {
    runningScan = nullptr;
    return;
  }
  ResumeThread(thread_.Get());
}

TScanThread::~TScanThread() {
  if (thread_) {
    terminated_ = true;
    WaitForSingleObject(thread_.Get(), INFINITE);
  }
  TScanThread* self = this;
  runningScan.compare_exchange_strong(self, nullptr);
}

bool TScanThread::Wait(DWORD timeoutMs) const {
  return !thread_ || WaitForSingleObject(thread_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI TScanThread::ThreadMain(void* self) {
  auto* scan = static_cast<TScanThread*>(self);
  try {
    scan->Run();
  } catch (...) {
  }
  TScanThread* running = scan;
  runningScan.compare_exchange_strong(running, nullptr);
  PostMessageW(scan->window_, kScanEnded, 0, 0);
  return 0;
}

void TScanThread::Run() {
  const engine::Exports& engine = Engine();
  if (engine.ClearWhiteList) engine.ClearWhiteList();
  if (engine.AddItemToWhiteList) {
    for (const std::wstring& item : BarFields(store::ReadSetting(L"FilterList"))) {
      if (!item.empty()) engine.AddItemToWhiteList(UpperPath(item).c_str());
    }
  }
  if (request_.memory && !terminated_ && engine.ScanMemory && engine.SetMessageHandler) {
    throttle_ = 0;
    engine.SetMessageHandler(&TScanThread::OnMemoryMessage);
    engine.ScanMemory();
  }
  if (HasEntries(request_.files) && !terminated_ && engine.ScanFile && engine.SetMessageHandler) {
    throttle_ = 0;
    engine.SetMessageHandler(&TScanThread::OnFileMessage);
    for (const std::wstring& file : BarFields(request_.files)) {
      if (terminated_) break;
      if (!file.empty()) engine.ScanFile(file.c_str());
    }
  }
  if (HasEntries(request_.folders) && !terminated_ && engine.ScanDirectory && engine.SetMessageHandler) {
    throttle_ = 0;
    engine.SetMessageHandler(&TScanThread::OnFileMessage);
    engine.ScanDirectory(request_.folders.c_str());
  }
  if (engine.SetMessageHandler) engine.SetMessageHandler(nullptr);
  report_.WriteFooter(counts_, startTime_, LocalSecondsNow());
  reportPath_ = LastScanReportPath();
  reportSaved_ = !reportPath_.empty() && SaveReportLines(reportPath_, report_.Lines());
}

int32_t WINAPI TScanThread::OnFileMessage(uint8_t type, const wchar_t* text) {
  TScanThread* scan = runningScan.load();
  return scan ? scan->Relay(type, text, false) : 1;
}

int32_t WINAPI TScanThread::OnMemoryMessage(uint8_t type, const wchar_t* text) {
  TScanThread* scan = runningScan.load();
  return scan ? scan->Relay(type, text, true) : 1;
}

int32_t TScanThread::Relay(uint8_t type, const wchar_t* text, bool memoryPhase) {
  try {
    if (terminated_) return 1;
    switch (type) {
      case engine::kMessageFile:
        if (++throttle_ >= kLabelEvery) {
          throttle_ = 0;
          ++counts_.filesScanned;
          if (!ShowPath(text)) return 1;
        }
        break;
      case engine::kMessageProcess:
        if (memoryPhase) {
          ++counts_.processesScanned;
          ShowPath(text);
        }
        break;
      case engine::kMessageProgress: {
        const ULONGLONG now = GetTickCount64();
        if (now - progressShownAt_ >= kProgressIntervalMs) {
          progressShownAt_ = now;
          PostMessageW(window_, kScanProgress, static_cast<WPARAM>(ProgressPercent(text)), 0);
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
    return 1;  // a label that cannot be shown stops the scan
  }
  return terminated_ ? 1 : 0;
}

bool TScanThread::ShowPath(const wchar_t* text) {
  std::lock_guard guard(labelLock_);
  labelPath_ = text != nullptr ? text : L"";
  if (labelPosted_) return true;  // the message on its way will carry this path
  // Nobody reads paths faster than this; drawing every one would take the engine's time.
  const ULONGLONG now = GetTickCount64();
  if (now - labelShownAt_ < kLabelIntervalMs) return true;
  labelShownAt_ = now;
  labelPosted_ = PostMessageW(window_, kScanShowPath, 0, 0) != FALSE;
  return labelPosted_;
}

std::wstring TScanThread::TakeLabelPath() {
  std::lock_guard guard(labelLock_);
  labelPosted_ = false;
  return std::move(labelPath_);
}

int32_t WINAPI TScanThread::OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t) {
  try {
    TScanThread* scan = runningScan.load();
    if (scan == nullptr || scan->terminated_) return 0;
    const ScanDetection detection{object != nullptr ? object : L"", name != nullptr ? name : L""};
    // An archive bomb is the engine's warning about a file it would not unpack, not a dialer.
    if (detection.name.empty() || detection.name == L"Heuristic.ArchiveBomb") return 1;
    DWORD_PTR taken = 0;
    if (!SendMessageTimeoutW(scan->window_, kScanDetection, type, reinterpret_cast<LPARAM>(&detection), SMTO_NORMAL,
                             30000, &taken) ||
        taken != 1) {
      return 0;
    }
    if (type == engine::kObjectProcess) {
      ++scan->counts_.processesFound;
    } else {
      ++scan->counts_.filesFound;
    }
    scan->report_.AddDetection(detection.path, detection.name);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace dw::console
