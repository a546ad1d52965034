// One client program and its pipes; see ClientConnection.h.
#include "ClientConnection.h"

#include "Sessions.h"
#include "FileSystem.h"
#include "ProcessInspection.h"

#include <algorithm>

namespace dw::service {
namespace {

std::atomic<ProcessJudge> gJudge{nullptr};

// The part must not be empty: an empty one is found at the same place for ever and the loop would
// not end.
void EraseAll(std::wstring& text, const std::wstring& part) {
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

std::wstring ClientNameOfRole(const std::wstring& roleName) {
  for (const wchar_t* suffix : {kControlRole, kMessageRole, kDynamicControlRole}) {
    const size_t at = roleName.find(suffix);
    // "App@1_DYNAMICCONTROL" gives "App@1": it does not contain "_CONTROL", because a C and not an
    // underscore stands before CONTROL.
    if (at != std::wstring::npos) return roleName.substr(0, at);
  }
  return {};
}

void SetProcessJudge(ProcessJudge judge) { gJudge = judge; }

// Manual reset: once AskToEnd sets the event it stays set, so later waits on it return at once
// too.
TClientConnection::TClientConnection() : endRequest_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TClientConnection::~TClientConnection() = default;

bool TClientConnection::AddPipe(std::unique_ptr<TPipeInstance>& instance) {
  if (Complete) return false;
  // Name and state are read first, because the moves below leave the caller's pointer null.
  const std::wstring role = instance->Name();
  const bool connected = instance->Connected();
  if (role.find(kDynamicControlRole) != std::wstring::npos) {
    ControlPipe = std::move(instance);
    Complete = connected;
    Name = role;
    EraseAll(Name, kDynamicControlRole);
  } else if (role.find(kControlRole) != std::wstring::npos) {
    // A second pipe of the same role takes the place of the first, which is closed.
    ControlPipe = std::move(instance);
  } else {
    // Any role without a control suffix lands here.
    MessagePipe = std::move(instance);
  }
  if (!Complete && ControlPipe && MessagePipe) {
    Complete = ControlPipe->Connected() && MessagePipe->Connected();
    if (Complete) {
      Name = ControlPipe->Name();
      EraseAll(Name, kControlRole);
    }
  }
  if (connected) ConnectTime = LocalUnixNow();
  return connected;
}

void TClientConnection::AttachProcess(DWORD processId) {
  // Held for the life of the connection, so that the process judged later is the one that
  // connected even when its id is given to another process meanwhile.
  if (processId != 0) process_.Reset(OpenProcess(kInspectAccess, FALSE, processId));
  if (process_) heldProcessId_ = processId;
}

bool TClientConnection::AttachProvenProcess(const TProcessProof& proof) {
  if (process_) return false;
  process_.Reset(proof.InspectionHandle());
  if (!process_) return false;
  heldProcessId_ = proof.ProcessId();
  VerifyAtConnect();
  return true;
}

std::optional<Trust> TClientConnection::Judge() const {
  const ProcessJudge judge = gJudge.load();
  if (!judge || !process_) return std::nullopt;
  return judge(process_.Get());
}

Trust TClientConnection::VerifyAtConnect() {
  const Trust judged = Judge().value_or(Trust::Foreign);
  trust_ = judged;
  return judged;
}

Trust TClientConnection::Reverify() {
  const std::optional<Trust> seen = Judge();
  if (!seen) return Trust::Foreign;
  const Trust judged = *seen;
  Trust known = trust_.load();
  while (judged < known && !trust_.compare_exchange_weak(known, judged)) {
  }
  return std::min(known, judged);
}

void TClientConnection::SetPID(DWORD processId) {
  PID = processId;
  DWORD session = 0;
  // A failed lookup is stored as session 0.
  FSessionID = ProcessSessionId(processId, session) ? session : 0;
}

// For "App@12@a@b" the marks are at 3 and 6, so part 1 is "App", part 2 is "12" (two characters
// from 4) and part 3 is "a@b". Without a mark, part 1 is the whole name and the others are empty.
std::wstring TClientConnection::NamePart(int part) const {
  const size_t first = Name.find(L'@');
  if (part == 1) return Name.substr(0, first);
  if (first == std::wstring::npos) return {};
  const size_t second = Name.find(L'@', first + 1);
  if (part == 2) return Name.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
  return second == std::wstring::npos ? std::wstring() : Name.substr(second + 1);
}

}  // namespace dw::service
