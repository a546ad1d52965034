// The update library's worker: one background thread per operation that connects to the update
// server (through the stored proxy), sends a pending crash report when the user allowed it, does its
// operation, writes the result slot, reports through the update handler, and ends on its own. The
// completion semaphore marks it while it runs and wakes those who wait for it when it ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "Handle.h"
#include "UpdateConnection.h"

namespace dw::update {

enum class Operation { Status = 1, String = 2, IniFile = 3, Update = 4, Upload = 16, Policy = 17 };

class TUpdateWorker : public std::enable_shared_from_this<TUpdateWorker> {
 public:
  // Starts a worker; threaded workers report their result as handler code 9 when they end.
  static std::shared_ptr<TUpdateWorker> Start(Operation operation, bool threaded);
  ~TUpdateWorker();

  // Asks the worker to stop at its next check and ends a transfer in progress.
  void Terminate();
  // No more handler calls (but codes 14 and 27, which the installer needs answered).
  void Silence() { silenced_ = true; }
  // Waits until the worker's thread has ended; false when it did not within the time.
  bool WaitEnd(DWORD milliseconds) const;

 private:
  TUpdateWorker(Operation operation, bool threaded);
  static DWORD WINAPI Thread(void* context);
  void Run();
  std::wstring Perform();

  int Report(int code, const std::wstring* text);
  int Report(int code, const std::wstring& text) { return Report(code, &text); }
  bool Connect();
  void SendCrashReport();
  int64_t Upload(const std::wstring& url, const std::wstring& list, int base);
  std::wstring Policy(const std::wstring& account, const std::wstring& url);

  Operation operation_;
  bool threaded_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> silenced_{false};
  ScopedHandle semaphore_;
  ScopedHandle thread_;
  std::unique_ptr<TUpdateConnection> connection_;
  std::shared_ptr<TUpdateWorker> self_;  // keeps the worker alive until its thread ends
};

}  // namespace dw::update
