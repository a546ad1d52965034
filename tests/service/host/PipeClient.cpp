#include "PipeClient.h"

#include <cwchar>

namespace dwtest {
namespace {

constexpr uint8_t kProveProcessIdCode = 177;
constexpr uint8_t kProveProcessMessage = 28;

// A handle value as the service tells it ("|123|" in a message, "123" as a reply); 0 for none.
uintptr_t ProofValue(std::wstring text) {
  if (text.size() >= 2 && text.front() == L'|' && text.back() == L'|') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return 0;
  return static_cast<uintptr_t>(wcstoull(text.c_str(), nullptr, 10));
}

void Signal(uintptr_t value) {
  // Left open: the service closes it in this process.
  if (value != 0) SetEvent(reinterpret_cast<HANDLE>(value));
}

}  // namespace

wchar_t CodeUnit(uint8_t code) {
  // Under code page 1252, code 139 (0x8B) becomes U+2039, which a plain cast would miss. The cast
  // is only the fallback when the byte does not convert to exactly one unit.
  const char byte = static_cast<char>(code);
  wchar_t unit = 0;
  return MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1 ? unit : static_cast<wchar_t>(code);
}

// Pipes are opened for overlapped I/O, so that a read can wait with a time-out (an empty reply is
// a message of no bytes, which no peek can see) and a test never hangs on a reply that does not come.
bool WriteMessage(HANDLE pipe, const std::wstring& text) {
  dw::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  DWORD written = 0;
  const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WriteFile(pipe, text.data(), bytes, &written, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(pipe, &overlapped, &written, TRUE)) return false;
  }
  return written == bytes;
}

std::optional<std::wstring> ReadMessage(HANDLE pipe, DWORD timeoutMs) {
  dw::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  std::vector<wchar_t> buffer(20000);
  DWORD read = 0;
  const auto size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!ReadFile(pipe, buffer.data(), size, &read, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    if (WaitForSingleObject(event.Get(), timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe);
      // CancelIo only asks for the cancellation. Buffer and overlapped may still be written to
      // until the read has ended, so it is waited for before they go out of scope.
      GetOverlappedResult(pipe, &overlapped, &read, TRUE);
      return std::nullopt;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &read, FALSE)) return std::nullopt;
  }
  return std::wstring(buffer.data(), read / sizeof(wchar_t));
}

OpenedPipe OpenRole(const std::wstring& roleName, DWORD waitMs) {
  OpenedPipe opened;
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  while (!opened.pipe) {
    opened.pipe.Reset(CreateFileW(kServicePipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
    // The deadline is checked after an attempt, so even a waitMs of 0 tries once.
    if (opened.pipe || GetTickCount64() >= deadline) break;
    WaitNamedPipeW(kServicePipe, 200);
  }
  if (!opened.pipe) return opened;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(opened.pipe.Get(), &mode, nullptr, nullptr);
  if (WriteMessage(opened.pipe.Get(), roleName)) opened.reply = ReadMessage(opened.pipe.Get(), 10000).value_or(L"");
  return opened;
}

bool PipeClient::Connect(const std::wstring& clientName, bool dynamic, bool prove) {
  if (dynamic) {
    auto opened = OpenRole(clientName + L"_DYNAMICCONTROL");
    control_ = std::move(opened.pipe);
    if (!control_ || opened.reply != L"Connected") return false;
    return !prove || ProveOwnProcess().has_value();
  }
  auto control = OpenRole(clientName + L"_CONTROL");
  auto message = OpenRole(clientName + L"_MESSAGE");
  control_ = std::move(control.pipe);
  message_ = std::move(message.pipe);
  if (!control_ || !message_ || control.reply != L"Connected" || message.reply != L"Connected") return false;
  messages_ = std::thread([this] { AnswerMessages(); });
  return !prove || ProveOwnProcess().has_value();
}

std::optional<std::wstring> PipeClient::ProveOwnProcess() {
  provingOwn_ = true;
  auto reply = Request(kProveProcessIdCode, {std::to_wstring(GetCurrentProcessId())});
  provingOwn_ = false;
  if (reply) Signal(ProofValue(*reply));
  return reply;
}

std::optional<std::wstring> PipeClient::ClaimProcess(DWORD processId) {
  return Request(kProveProcessIdCode, {std::to_wstring(processId)});
}

PipeClient::~PipeClient() { Close(); }

// The control pipe goes first: the service then ends this client's handler and closes the
// message pipe, which ends the answering thread's read.
void PipeClient::Close() {
  control_.Reset();
  // The join precedes the reset because the thread uses the message pipe's handle. Without a
  // thread it is skipped, so the destructor may call Close again.
  if (messages_.joinable()) messages_.join();
  message_.Reset();
}

void PipeClient::AnswerMessages() {
  for (;;) {
    HANDLE pipe = message_.Get();
    if (!pipe) return;
    const auto read = ReadMessage(pipe, INFINITE);
    if (!read) return;
    const std::wstring text = *read;
    if (!text.empty() && text[0] == CodeUnit(kProveProcessMessage)) {
      // Only a proof of this very process signals anything here.
      if (provingOwn_.load()) Signal(ProofValue(text.substr(1)));
      if (!WriteMessage(pipe, L"1")) return;
      continue;
    }
    Answer answer;
    {
      std::lock_guard guard(lock_);
      received_.push_back(text);
      answer = answer_;
    }
    if (!WriteMessage(pipe, answer ? answer(text) : L"0")) return;
  }
}

void PipeClient::SetAnswer(Answer answer) {
  std::lock_guard guard(lock_);
  answer_ = std::move(answer);
}

std::vector<std::wstring> PipeClient::Messages() {
  std::lock_guard guard(lock_);
  return received_;
}

bool PipeClient::SendPart(uint8_t code, uint16_t index, uint16_t count, const std::wstring& text) {
  std::wstring message;
  message.push_back(CodeUnit(code));
  message.push_back(static_cast<wchar_t>(index));
  message.push_back(static_cast<wchar_t>(count));
  message += text;
  return WriteMessage(control_.Get(), message);
}

std::optional<std::wstring> PipeClient::ReadReply(DWORD timeoutMs) { return ReadMessage(control_.Get(), timeoutMs); }

std::vector<std::optional<std::wstring>> PipeClient::Send(uint8_t code, const std::vector<std::wstring>& arguments,
                                                          DWORD timeoutMs) {
  std::vector<std::optional<std::wstring>> replies;
  // A request without arguments still takes one part: index 1, count 1, no text.
  const std::vector<std::wstring> parts = arguments.empty() ? std::vector<std::wstring>{L""} : arguments;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!SendPart(code, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(parts.size()), parts[i])) {
      replies.emplace_back();
      break;
    }
    replies.push_back(ReadReply(timeoutMs));
    // With three parts and no reply to the second, the result is "Ok" and then none, and the third
    // part is not sent.
    if (!replies.back()) break;
  }
  return replies;
}

std::optional<std::wstring> PipeClient::Request(uint8_t code, const std::vector<std::wstring>& arguments,
                                                DWORD timeoutMs) {
  auto replies = Send(code, arguments, timeoutMs);
  return replies.empty() ? std::nullopt : replies.back();
}

}  // namespace dwtest
