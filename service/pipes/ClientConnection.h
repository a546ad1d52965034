// One client program: its control pipe (requests and replies) and, for two-pipe clients, its
// message pipe (service messages and the client's answers), with what the client told about
// itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Handle.h"
#include "PipeInstance.h"
#include "ProcessProof.h"
#include "SuiteVerification.h"

namespace dw::service {

// Role suffixes of the first message on each pipe.
inline constexpr wchar_t kControlRole[] = L"_CONTROL";
inline constexpr wchar_t kMessageRole[] = L"_MESSAGE";
inline constexpr wchar_t kDynamicControlRole[] = L"_DYNAMICCONTROL";
inline constexpr wchar_t kMonitorMark[] = L"_MONITOR";

// The client name in a role name: the text before the first role suffix found, trying the
// suffixes in the order control, message, dynamic control; empty when none occurs.
std::wstring ClientNameOfRole(const std::wstring& roleName);

// How a client process is judged (ProcessInspection.h in the service): none when it could not be
// read. Without a judge every client is foreign.
using ProcessJudge = std::optional<Trust> (*)(HANDLE process);
void SetProcessJudge(ProcessJudge judge);

class TClientConnection {
 public:
  TClientConnection();
  ~TClientConnection();
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  // Attaches a named instance, which the connection then owns. False when the connection is
  // already complete (the instance then stays with the caller) or the instance is not connected.
  bool AddPipe(std::unique_ptr<TPipeInstance>& instance);
  void SetPID(DWORD processId);
  // Asks the handler to end: its pending read returns at once.
  void AskToEnd() { SetEvent(endRequest_.Get()); }
  HANDLE EndRequest() const { return endRequest_.Get(); }

  // A monitor answers other programs' questions: it names itself one, and its process was a suite
  // program without foreign code when last verified. Cheap: it inspects nothing; the privileged
  // uses call Holds, which does.
  bool IsMonitor() const { return NamesMonitor() && Grants(Right::Monitor, false, trust_.load()); }
  bool NamesMonitor() const { return Name.find(kMonitorMark) != std::wstring::npos; }

  // Takes hold of the client's process, named by the system, when the connection completes.
  void AttachProcess(DWORD processId);
  // Where the system named no process: takes hold of the process the client proved it runs in
  // and judges it as at connect. Once only: false when a process is held already (also the same
  // one) or the proof holds no process.
  bool AttachProvenProcess(const TProcessProof& proof);
  // The id of the process held (named by the system or proven); 0 when none.
  DWORD HeldProcessId() const { return heldProcessId_.load(); }
  // Judges the attached process once, as the client connects: the only time trust can rise.
  Trust VerifyAtConnect();
  // Judges the process again now; the least trust ever seen stays, so that a library that was
  // injected and went away again has still cost the client its standing. A process that cannot
  // be read at the moment is foreign for this use only: that finds no foreign code.
  Trust Reverify();
  Trust KnownTrust() const { return trust_.load(); }
  // Whether the client holds the right now (its process judged again first).
  bool Holds(Right right, bool administrator = false) { return Grants(right, administrator, Reverify()); }
  // For tests of routing, which list connections without processes.
  void SetTrustForTest(Trust trust) { trust_ = trust; }
  // Whether every pipe attached so far still has its client.
  bool PipesAlive() const {
    return (!ControlPipe || ControlPipe->ClientAlive()) && (!MessagePipe || MessagePipe->ClientAlive());
  }
  // The control pipe's handle, for asking the system about the client; null once it has closed.
  HANDLE ControlHandle() const { return ControlPipe ? ControlPipe->Handle() : nullptr; }
  std::wstring NamePart(int part) const;  // 1, 2 or 3 ("@"-separated; the third is the rest)

  std::wstring Name;
  // The service whose pipe the client opened; set by the listener, never by the client.
  std::wstring ServiceName;
  bool Complete = false;
  int64_t ConnectTime = 0;
  std::atomic<bool> Identified{false};
  std::atomic<DWORD> ThreadID{0};
  std::atomic<DWORD> PID{0};
  std::atomic<DWORD> FSessionID{0};
  std::atomic<bool> IDSStarted{false};
  std::unique_ptr<TPipeInstance> ControlPipe;
  std::unique_ptr<TPipeInstance> MessagePipe;
  // Makes each write-and-answer exchange on the message pipe one step.
  std::mutex Lock;
  // The client still owes the answer to a message the service stopped waiting for (SendToClient.h);
  // changed only with Lock held.
  bool AnswerOwed = false;
  // The handler thread, for waiting on its end and for pause and continue.
  ScopedHandle HandlerThread;
  // The proof of the client's process id under way where the system cannot name it; used by the
  // client's handler thread only.
  std::unique_ptr<TProcessProof> Proof;

 private:
  std::optional<Trust> Judge() const;

  ScopedHandle endRequest_;
  ScopedHandle process_;
  std::atomic<DWORD> heldProcessId_{0};
  std::atomic<Trust> trust_{Trust::Foreign};
};

}  // namespace dw::service
