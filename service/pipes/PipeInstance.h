// One server end of the service's pipe: waiting for a client, its role name, and whole-message
// reads and writes in UTF-16 over overlapped I/O.
#pragma once

#include <windows.h>

#include <string>

#include "Handle.h"

namespace dw::service {

// What a failed read returns instead of a message.
inline constexpr wchar_t kReadFailure[] = L"{F52E197D-628E-4C20-ABD0-B1C9B7F3EB3C}";
// Largest message in either direction: 20000 UTF-16 code units.
inline constexpr DWORD kMaxMessageBytes = 40000;

class TPipeInstance {
 public:
  explicit TPipeInstance(HANDLE pipe);
  ~TPipeInstance();
  TPipeInstance(const TPipeInstance&) = delete;
  TPipeInstance& operator=(const TPipeInstance&) = delete;

  // Blocks until a client connects (or `stop` is set), then reads its first message into Name.
  // A read error makes it wait for the next client. False when stopped or the pipe is unusable.
  bool WaitForClient(HANDLE stop);

  // One message; kReadFailure when the read fails, the client is gone or `stop` is set.
  std::wstring ReadMessage(HANDLE stop = nullptr);
  // Writes one message; false when the client has closed its end or the write cannot complete.
  bool WriteMessage(const std::wstring& text, HANDLE stop = nullptr);
  void Disconnect();

  const std::wstring& Name() const { return name_; }
  bool Connected() const { return connected_; }
  HANDLE Handle() const { return pipe_.Get(); }

 private:
  // Waits for an overlapped operation; false when it failed or `stop` came first (then cancelled).
  bool Complete(OVERLAPPED& overlapped, HANDLE stop, DWORD& transferred);

  ScopedHandle pipe_;
  ScopedHandle readEvent_;
  ScopedHandle writeEvent_;
  std::wstring name_;
  bool connected_ = false;
};

}  // namespace dw::service
