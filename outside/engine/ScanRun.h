// One scan call: it holds the settings and signatures the scan started with, talks to the
// caller's handlers and counts what it reports. Scans on different threads each have their own;
// the files they read in memory share the process's ContentGate.
//
// A run's handlers are called on the thread that drives the run (the caller's), one call at a
// time. Reading and judging a file (Examine) needs no handler and may run on worker threads; what
// it found is then reported by the driving thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DialerClassifier.h"
#include "EngineApi.h"
#include "FileContent.h"
#include "ScanConfig.h"
#include "SignatureDatabase.h"

namespace dw::engine {

// What kept a file from being looked at whole; it is announced with its own message type.
enum class FileProblem : uint8_t {
  None,
  Unreadable,  // could not be opened or read: missing, locked, denied, no file on disk
  Partial,     // larger than kMaxContentBytes: only its start was looked at
  Malformed,   // starts as a program but is none the classifier can read (a truncated one, say)
};

// What one file gave.
struct FileFindings {
  bool wanted = false;  // false: its extension keeps it out of the scan, nothing is announced
  FileProblem problem = FileProblem::None;
  std::vector<std::pair<std::wstring, Detection>> found;  // by object name
};

class ScanRun {
 public:
  ScanRun(ScanConfig config, std::shared_ptr<const SignatureDatabase> signatures, MessageHandler message,
          InfectionHandler infection);

  const ScanConfig& Config() const { return config_; }

  // Classifies a file as the filters, false positives and white list leave it (no handler call).
  Detection Classify(const std::wstring& path);

  // Reads and judges one file without calling a handler; with archives on, each dialer inside a
  // ZIP archive is found as "<archive>/<member>". Safe on several threads at once, each file with the
  // read buffer from the memory gate; gives up early, finding nothing, once `cancel` is set.
  // Never throws.
  FileFindings Examine(const std::wstring& path, const std::atomic<bool>* cancel = nullptr) const;
  // Announces the file and reports what it gave; false once the caller has asked to stop.
  bool Deliver(const std::wstring& path, const FileFindings& findings);

  // Announces the file, then examines it and reports what it gave, all on the calling thread.
  void ScanFile(const std::wstring& path);
  // Announces a module of a running process and reports a detection as "[<pid>] <path>".
  void ScanModule(DWORD processId, const std::wstring& path);

  // Sends a message; false once the caller has asked to stop.
  bool Message(uint8_t type, const std::wstring& text);
  // Sends the progress fraction when it has moved by a hundredth since the last one (or is 1).
  bool Progress(double fraction);

  bool Stopped() const { return stopped_; }
  int32_t Found() const { return found_; }

 private:
  void Report(uint8_t type, const std::wstring& object, const Detection& detection);
  // Reports a file's problem and its detections, after its announcement.
  bool ReportFindings(const std::wstring& path, const FileFindings& findings);
  FileFindings ExamineContent(const std::wstring& path, ContentKinds kinds, const std::atomic<bool>* cancel) const;
  // The archive's members that are detected, by their object names.
  std::vector<std::pair<std::wstring, Detection>> ScanArchive(const std::wstring& path,
                                                              std::span<const uint8_t> archive) const;
  // The detection once false positives, white list and filter have had their say; the digest is
  // asked for only when the data holds false positives.
  template <typename Md5Text>
  Detection Judge(const std::wstring& object, Detection detection, Md5Text&& md5Text) const;

  ScanConfig config_;
  std::shared_ptr<const SignatureDatabase> signatures_;
  MessageHandler message_;
  InfectionHandler infection_;
  bool stopped_ = false;
  int32_t found_ = 0;
  int lastPercent_ = -1;
  // Modules shared by many processes are classified once per scan.
  std::map<std::wstring, Detection> modules_;
};

// "0.5000": four decimals and a point whatever the user's locale.
std::wstring ProgressText(double fraction);

}  // namespace dw::engine
