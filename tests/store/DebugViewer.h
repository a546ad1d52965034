// The system debug output as a debug viewer reads it: the "DBWIN_BUFFER" section, written by
// OutputDebugString in every process of the session while a reader signals "DBWIN_BUFFER_READY"
// and waits for "DBWIN_DATA_READY". Only one reader can hold the names at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Handle.h"

namespace storetest {

class DebugViewer {
 public:
  DebugViewer() {
    bufferReady_.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    dataReady_.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    section_.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"DBWIN_BUFFER"));
    if (!bufferReady_ || !dataReady_ || !section_) return;
    view_ = static_cast<const char*>(MapViewOfFile(section_.Get(), FILE_MAP_READ, 0, 0, kSize));
    if (view_ == nullptr) return;
    reader_ = std::thread([this] { Read(); });
  }
  ~DebugViewer() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (view_) UnmapViewOfFile(view_);
  }
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  bool Reading() const { return reader_.joinable(); }
  // The lines of process `processId` (any process: 0) that contain `part`.
  std::vector<std::string> Lines(DWORD processId, const std::string& part) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> found;
    for (const auto& [id, line] : lines_) {
      if ((processId == 0 || id == processId) && line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  static constexpr DWORD kSize = 4096;

  void Read() {
    while (!stop_) {
      SetEvent(bufferReady_.Get());
      if (WaitForSingleObject(dataReady_.Get(), 50) != WAIT_OBJECT_0) continue;
      DWORD id = 0;
      memcpy(&id, view_, sizeof(id));
      const char* text = view_ + sizeof(DWORD);
      std::string line(text, strnlen(text, kSize - sizeof(DWORD)));
      std::lock_guard guard(lock_);
      lines_.emplace_back(id, std::move(line));
    }
  }

  dw::ScopedHandle bufferReady_;
  dw::ScopedHandle dataReady_;
  dw::ScopedHandle section_;
  const char* view_ = nullptr;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::pair<DWORD, std::string>> lines_;
  std::thread reader_;
};

}  // namespace storetest
