// TScanThread: one dialer scan on a thread of its own, driving the engine (in the service while its
// pipe is ready, else engine.dll), relaying what the engine reports to a window and writing the
// report "LastScan.txt".
//
// The window (the scan page) receives, sent synchronously so that the engine waits for it:
//   kScanDetection  wParam: object kind, lParam: const ScanDetection*; answers 1 when taken
// and, posted: kScanShowPath (the window takes the newest path with TakeLabelPath()),
// kScanProgress (wParam: percent) and kScanEnded (the thread has finished; the window then calls
// Finished() and destroys the object). The scanning label's path is posted, not sent: the engine
// goes on while the window draws it, at most one such message is on its way, carrying whatever
// path is newest when the window gets to it, and at most 25 are posted a second.
// At most one scan runs in a process: the engine's handlers are plain functions.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Handle.h"
#include "ScanReport.h"

namespace dw::console {

inline constexpr UINT kScanShowPath = WM_APP + 40;
inline constexpr UINT kScanDetection = WM_APP + 41;
inline constexpr UINT kScanProgress = WM_APP + 42;
inline constexpr UINT kScanEnded = WM_APP + 43;

struct ScanDetection {
  std::wstring path;
  std::wstring name;
};

struct ScanRequest {
  bool memory = false;
  std::wstring files;    // bar-delimited
  std::wstring folders;  // bar-delimited
  int32_t settings = 0;  // the engine's settings word
};

// A progress text of the engine as a percentage: "1.0000" and anything that is no number give 100.
int ProgressPercent(const wchar_t* text);

class TScanThread {
 public:
  // Registers the infection handler with the engine; done once, before the first scan.
  static void RegisterInfectionHandler();

  // Writes the report's header and starts the scan; Started() tells whether the thread runs.
  TScanThread(HWND window, ScanRequest request, TextLookup texts, std::wstring lastUpdated, int64_t startTime);
  ~TScanThread();
  TScanThread(const TScanThread&) = delete;
  TScanThread& operator=(const TScanThread&) = delete;

  bool Started() const { return thread_.Get() != nullptr; }
  // Asks the engine to stop at its next message; the report is still written.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Waits up to timeoutMs for the thread to end; true when it has.
  bool Wait(DWORD timeoutMs) const;
  // The newest path for the scanning label, on kScanShowPath.
  std::wstring TakeLabelPath();

  // After kScanEnded: the counts, and whether the report file was written.
  const ScanCounts& Counts() const { return counts_; }
  int Found() const { return counts_.filesFound + counts_.processesFound; }
  bool ReportSaved() const { return reportSaved_; }
  const std::wstring& ReportPath() const { return reportPath_; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  static int32_t WINAPI OnFileMessage(uint8_t type, const wchar_t* text);
  static int32_t WINAPI OnMemoryMessage(uint8_t type, const wchar_t* text);
  static int32_t WINAPI OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind);
  int32_t Relay(uint8_t type, const wchar_t* text, bool memoryPhase);
  void Run();
  // False when the label's message could not be posted (the scan then stops).
  bool ShowPath(const wchar_t* text);

  HWND window_;
  ScanRequest request_;
  TScanReport report_;
  int64_t startTime_;
  ScanCounts counts_;
  std::mutex labelLock_;
  std::wstring labelPath_;    // under labelLock_
  bool labelPosted_ = false;  // under labelLock_: a kScanShowPath is on its way
  ULONGLONG labelShownAt_ = 0;  // under labelLock_: when the last one was posted
  int throttle_ = 0;
  ULONGLONG progressShownAt_ = 0;  // the scan thread's own: when the bar was last moved
  std::atomic<bool> terminated_{false};
  bool reportSaved_ = false;
  std::wstring reportPath_;
  ScopedHandle thread_;
};

}  // namespace dw::console
