// A client of the service's pipe written from the protocol alone, without the framework library:
// role names, "Connected", requests in parts, and a thread that answers service messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Handle.h"

namespace dwtest {

inline constexpr wchar_t kServicePipe[] = L"\\\\.\\PIPE\\VANTREL_DIALWARD_PIPE";

// Opens one instance of the pipe and sends its role name; the service's first reply.
struct OpenedPipe {
  dw::ScopedFileHandle pipe;
  std::wstring reply;
};
OpenedPipe OpenRole(const std::wstring& roleName, DWORD waitMs = 10000);

// Whole messages on a pipe opened by the client.
bool WriteMessage(HANDLE pipe, const std::wstring& text);
std::optional<std::wstring> ReadMessage(HANDLE pipe, DWORD timeoutMs = 30000);

class PipeClient {
 public:
  // Answers a service message (code unit first) with the decimal text to send back.
  using Answer = std::function<std::wstring(const std::wstring& message)>;

  // Two pipes (control and message) unless dynamic; false when either did not reply "Connected".
  // Then proves the client's process id as the framework library does (177; nothing happens where
  // the service's system names pipe clients) unless `prove` is false.
  bool Connect(const std::wstring& clientName, bool dynamic = false, bool prove = true);
  // 177 for this process: signals the events the service put into it, so that 101 with this
  // process's id is believed; the reply (empty where the system names the client).
  std::optional<std::wstring> ProveOwnProcess();
  // 177 naming any process, as an attacker would: nothing is signalled; the reply.
  std::optional<std::wstring> ClaimProcess(DWORD processId);
  ~PipeClient();

  // Sends a request in parts; the replies in order ("Ok" for each leading part, then the reply).
  // A missing reply (time-out or broken pipe) is none.
  std::vector<std::optional<std::wstring>> Send(uint8_t code, const std::vector<std::wstring>& arguments,
                                                DWORD timeoutMs = 30000);
  // The last reply of a request; none when it did not come.
  std::optional<std::wstring> Request(uint8_t code, const std::vector<std::wstring>& arguments = {},
                                      DWORD timeoutMs = 30000);
  // Sends one raw part (for malformed requests).
  bool SendPart(uint8_t code, uint16_t index, uint16_t count, const std::wstring& text);
  std::optional<std::wstring> ReadReply(DWORD timeoutMs);

  void SetAnswer(Answer answer);
  // Service messages received so far, in order (the proof messages of 177 are not listed).
  std::vector<std::wstring> Messages();
  void Close();
  // Closes only the control pipe, as a client that goes away in the middle of an exchange.
  void CloseControl() { control_.Reset(); }

 private:
  void AnswerMessages();

  dw::ScopedFileHandle control_;
  dw::ScopedFileHandle message_;
  std::thread messages_;
  std::mutex lock_;
  std::atomic<bool> provingOwn_{false};
  Answer answer_;
  std::vector<std::wstring> received_;
};

// The code unit of a command or message code, as the ANSI code page reads the byte.
wchar_t CodeUnit(uint8_t code);

}  // namespace dwtest
