// Proving a client's process id where the system cannot name a pipe's client (Windows 2000 and XP):
// the events the service puts into the claimed process, the claim decided from them, and the seam
// that decides who names the client (the system, or nobody as on those systems).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "Handle.h"
#include "pipes/ClientConnection.h"
#include "pipes/PipeInstance.h"
#include "pipes/ProcessIdClaim.h"
#include "pipes/ProcessProof.h"

namespace dw::service {
namespace {

constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\dialward-proof-test";

HANDLE InThisProcess(uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }

// Another process: this test program started suspended, so that nothing of its own runs in it.
class OtherProcess {
 public:
  OtherProcess() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring commandLine = L"\"" + self + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                       &startup, &info)) {
      process_.Reset(info.hProcess);
      thread_.Reset(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~OtherProcess() {
    if (process_) TerminateProcess(process_.Get(), 0);
  }
  DWORD Id() const { return id_; }
  HANDLE Get() const { return process_.Get(); }

  // What code running inside it could do with a handle value of it: here by taking the handle out.
  bool SignalInside(uint32_t value) const {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process_.Get(), InThisProcess(value), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    const ScopedHandle owned(copy);
    return SetEvent(copy) != FALSE;
  }
  bool HoldsHandle(uint32_t value) const {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process_.Get(), InThisProcess(value), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    CloseHandle(copy);
    return true;
  }

 private:
  ScopedHandle process_;
  ScopedHandle thread_;
  DWORD id_ = 0;
};

TEST(ProcessProofTest, TheClaimHoldsOnlyWhenEveryEventInTheProcessIsSignalled) {
  // Signalled: none, the first, the second, both.
  const bool cases[][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& signal : cases) {
    SCOPED_TRACE(testing::Message() << signal[0] << signal[1]);
    TProcessProof proof(GetCurrentProcessId());
    ASSERT_TRUE(proof.Opened());
    const uint32_t first = proof.Place();
    const uint32_t second = proof.Place();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(proof.Place(), 0u) << "one event per pipe, no more";
    if (signal[0]) {
      EXPECT_TRUE(SetEvent(InThisProcess(first)));
    }
    if (signal[1]) {
      EXPECT_TRUE(SetEvent(InThisProcess(second)));
    }
    EXPECT_EQ(proof.Signalled(50), signal[0] && signal[1]);
  }
}

TEST(ProcessProofTest, TheEventsLieInTheClaimedProcessAndGoWithTheProof) {
  OtherProcess other;
  ASSERT_NE(other.Id(), 0u);
  uint32_t value = 0;
  {
    TProcessProof proof(other.Id());
    ASSERT_TRUE(proof.Opened());
    value = proof.Place();
    ASSERT_NE(value, 0u);
    ASSERT_TRUE(other.HoldsHandle(value));
    // Nothing in the claimed process signalled it: the wait is bounded and refuses.
    const ULONGLONG before = GetTickCount64();
    EXPECT_FALSE(proof.Signalled(kProofWaitMs));
    EXPECT_LT(GetTickCount64() - before, kProofWaitMs + 3000ull);
    // Signalled from inside the process, it holds.
    ASSERT_TRUE(other.SignalInside(value));
    EXPECT_TRUE(proof.Signalled(0));
    // The handle the connection keeps is the claimed process's.
    const ScopedHandle held(proof.InspectionHandle());
    ASSERT_TRUE(held.Valid());
    EXPECT_EQ(GetProcessId(held.Get()), other.Id());
  }
  EXPECT_FALSE(other.HoldsHandle(value)) << "the proof's event stayed in the claimed process";
}

TEST(ProcessProofTest, AProcessThatCannotBeOpenedProvesNothing) {
  OtherProcess gone;
  const DWORD id = gone.Id();
  ASSERT_NE(id, 0u);
  TerminateProcess(gone.Get(), 0);
  WaitForSingleObject(gone.Get(), 10000);
  for (const DWORD claimed : {DWORD{0}, DWORD{0xFFFFFFFF}}) {
    TProcessProof proof(claimed);
    EXPECT_FALSE(proof.Opened());
    EXPECT_EQ(proof.Place(), 0u);
    EXPECT_FALSE(proof.Signalled(0));
    EXPECT_EQ(proof.InspectionHandle(), nullptr);
  }
}

// A connection's control pipe, its client connected and named, as the listener hands it over.
struct NamedControlPipe {
  ScopedFileHandle client;
  std::shared_ptr<TClientConnection> connection = std::make_shared<TClientConnection>();

  bool Open() {
    HANDLE server = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return false;
    auto instance = std::make_unique<TPipeInstance>(server);
    client.Reset(CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const std::wstring role = L"PROOF@tester@1_DYNAMICCONTROL";
    DWORD written = 0;
    if (!client || !WriteFile(client.Get(), role.data(), static_cast<DWORD>(role.size() * 2), &written, nullptr)) {
      return false;
    }
    if (instance->WaitForClient(nullptr, [] { return true; }) != TPipeInstance::Arrival::Named) return false;
    return connection->AddPipe(instance) && connection->Complete;
  }
};

DWORD NamedByTheSystem(HANDLE) { return 4242; }

class ClaimSeamTest : public ::testing::Test {
 protected:
  void TearDown() override { SetClientProcessIdSource(&SystemClientProcessId); }
};

TEST_F(ClaimSeamTest, WhereTheSystemNamesTheClientOnlyThatIdIsBelievedAndNoProofRuns) {
  SetClientProcessIdSource(&NamedByTheSystem);
  NamedControlPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TClientConnection& connection = *pipe.connection;
  EXPECT_EQ(connection.ControlPipe->ClientProcessId(), 4242u);
  EXPECT_EQ(BeginProcessIdProof(connection, GetCurrentProcessId()), L"");
  EXPECT_FALSE(AcceptProcessIdClaim(connection, GetCurrentProcessId()));
  EXPECT_TRUE(AcceptProcessIdClaim(connection, 4242));
  EXPECT_FALSE(AcceptProcessIdClaim(connection, 0));
}

TEST_F(ClaimSeamTest, WhereNobodyNamesTheClientAClaimNeedsItsOwnFinishedProof) {
  SetClientProcessIdSource(nullptr);
  NamedControlPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TClientConnection& connection = *pipe.connection;
  ASSERT_EQ(connection.ControlPipe->ClientProcessId(), 0u);
  const DWORD own = GetCurrentProcessId();
  OtherProcess other;
  ASSERT_NE(other.Id(), 0u);

  // A bare claim, as clients made before.
  EXPECT_FALSE(AcceptProcessIdClaim(connection, own));
  // A proof begun but not signalled.
  EXPECT_NE(BeginProcessIdProof(connection, own), L"");
  EXPECT_FALSE(AcceptProcessIdClaim(connection, own));
  // Its own process proven, another one claimed.
  std::wstring value = BeginProcessIdProof(connection, own);
  ASSERT_TRUE(SetEvent(InThisProcess(static_cast<uint32_t>(std::stoul(value)))));
  EXPECT_FALSE(AcceptProcessIdClaim(connection, other.Id()));
  // Another process claimed: its event lies there, out of this process's reach.
  value = BeginProcessIdProof(connection, other.Id());
  ASSERT_NE(value, L"");
  EXPECT_FALSE(AcceptProcessIdClaim(connection, other.Id()));
  EXPECT_EQ(connection.HeldProcessId(), 0u);

  // Its own, proven: believed, and the process is held from now on.
  value = BeginProcessIdProof(connection, own);
  ASSERT_TRUE(SetEvent(InThisProcess(static_cast<uint32_t>(std::stoul(value)))));
  EXPECT_TRUE(AcceptProcessIdClaim(connection, own));
  EXPECT_EQ(connection.HeldProcessId(), own);
  // A proof is used up.
  EXPECT_FALSE(AcceptProcessIdClaim(connection, own));
  // A later proof of another process, even a finished one, changes nothing: one process per connection.
  value = BeginProcessIdProof(connection, other.Id());
  ASSERT_TRUE(other.SignalInside(static_cast<uint32_t>(std::stoul(value))));
  EXPECT_FALSE(AcceptProcessIdClaim(connection, other.Id()));
  EXPECT_EQ(connection.HeldProcessId(), own);
}

}  // namespace
}  // namespace dw::service
