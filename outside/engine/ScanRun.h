// One scan call: it holds the settings and signatures the scan started with, talks to the
// caller's handlers and counts what it reports. Scans on different threads each have their own;
// the files they read in memory share the process's ContentGate.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DialerClassifier.h"
#include "EngineApi.h"
#include "ScanConfig.h"
#include "SignatureDatabase.h"

namespace dw::engine {

class ScanRun {
 public:
  ScanRun(ScanConfig config, std::shared_ptr<const SignatureDatabase> signatures, MessageHandler message,
          InfectionHandler infection);

  // Classifies a file as the filters, false positives and white list leave it (no handler call).
  Detection Classify(const std::wstring& path);

  // Announces the file, classifies it and reports a detection with the file as the object; with
  // archives on, each dialer inside a ZIP archive is reported as "<archive>/<member>".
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
  // The archive's members that are detected, by their object names.
  std::vector<std::pair<std::wstring, Detection>> ScanArchive(const std::wstring& path, std::span<const uint8_t> archive);
  void ReleaseLargeBuffer();
  // The detection once false positives, white list and filter have had their say; the digest is
  // asked for only when the data holds false positives.
  template <typename Md5Text>
  Detection Judge(const std::wstring& object, Detection detection, Md5Text&& md5Text);

  ScanConfig config_;
  std::shared_ptr<const SignatureDatabase> signatures_;
  MessageHandler message_;
  InfectionHandler infection_;
  bool stopped_ = false;
  int32_t found_ = 0;
  int lastPercent_ = -1;
  std::vector<uint8_t> buffer_;
  // Modules shared by many processes are classified once per scan.
  std::map<std::wstring, Detection> modules_;
};

// "0.5000": four decimals and a point whatever the user's locale.
std::wstring ProgressText(double fraction);

}  // namespace dw::engine
