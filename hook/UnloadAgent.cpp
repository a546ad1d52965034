// The hook library's unload agent; see UnloadAgent.h.
#include "UnloadAgent.h"

#include <utility>

#include "Handle.h"
#include "PsAPIVista.h"
#include "RemoteLibrary.h"

namespace dw::hook {
namespace {

constexpr size_t kNameCapacity = 64;
constexpr DWORD kPollMs = 20;
// A thread that has just jumped into a detour has not counted itself yet; a count that stays 0
// over this pause has no such thread left (the hooks are gone, so none can follow).
constexpr DWORD kSettleMs = 50;

volatile LONG inFlight = 0;
HMODULE library = nullptr;
RemoveHooksFn removeHooksFn = nullptr;
InFlightCallsFn libraryInFlightFn = nullptr;
ScopedHandle unhookEvent;  // the agent's thread waits on it
ScopedHandle agentThread;
DWORD agentThreadId = 0;

LONG InFlightNow() {
  LONG count = InterlockedCompareExchange(&inFlight, 0, 0);
  if (libraryInFlightFn != nullptr) count += libraryInFlightFn();
  return count;
}

bool QuietFor(DWORD settleMs) {
  if (InFlightNow() != 0) return false;
  Sleep(settleMs);
  return InFlightNow() == 0;
}

void WaitAndUnload() {
  if (!unhookEvent || WaitForSingleObject(unhookEvent.Get(), INFINITE) != WAIT_OBJECT_0) return;
  if (removeHooksFn != nullptr) removeHooksFn();
  // Closed now, so that the event is gone with the library: a later start of interception makes
  // it anew, and refuses an event that already exists.
  unhookEvent.Reset();
  for (DWORD waited = 0; waited < kUnloadWaitMs; waited += kPollMs) {
    if (QuietFor(kSettleMs)) {
      agentThread.Reset();
      FreeLibraryAndExitThread(library, 0);
    }
    Sleep(kPollMs);
  }
  // Calls still run through the library: it stays, with its hooks out, until the process ends.
}

DWORD WINAPI Agent(void*) {
  WaitAndUnload();
  return 0;
}

using RtlCreateSecurityDescriptorFn = LONG(NTAPI*)(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
using RtlCreateAclFn = LONG(NTAPI*)(ACL* acl, ULONG length, ULONG revision);
using RtlAddAccessAllowedAceFn = LONG(NTAPI*)(ACL* acl, ULONG revision, ACCESS_MASK mask, PSID sid);
using RtlSetDaclSecurityDescriptorFn = LONG(NTAPI*)(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, ACL* acl,
                                                    BOOLEAN defaulted);

// The SIDs of the descriptor below, in their binary form: revision, count of sub-authorities,
// identifier authority, sub-authorities.
struct OneAuthoritySid {
  BYTE revision, count, authority[6];
  DWORD sub[1];
};
struct TwoAuthoritySid {
  BYTE revision, count, authority[6];
  DWORD sub[2];
};
OneAuthoritySid localSystem{1, 1, {0, 0, 0, 0, 0, 5}, {18}};                     // S-1-5-18
TwoAuthoritySid administrators{1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};            // S-1-5-32-544
OneAuthoritySid ownerRights{1, 1, {0, 0, 0, 0, 0, 3}, {4}};                      // S-1-3-4

// "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)", built with ntdll's calls (advapi32 is not loaded for
// the library); null when they are missing.
PSECURITY_DESCRIPTOR OwnEventDescriptor() {
  static SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) static BYTE aclSpace[256];
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto createDescriptor = BindProc<RtlCreateSecurityDescriptorFn>(ntdll, "RtlCreateSecurityDescriptor");
  const auto createAcl = BindProc<RtlCreateAclFn>(ntdll, "RtlCreateAcl");
  const auto addAce = BindProc<RtlAddAccessAllowedAceFn>(ntdll, "RtlAddAccessAllowedAce");
  const auto setDacl = BindProc<RtlSetDaclSecurityDescriptorFn>(ntdll, "RtlSetDaclSecurityDescriptor");
  if (createDescriptor == nullptr || createAcl == nullptr || addAce == nullptr || setDacl == nullptr) return nullptr;
  auto* acl = reinterpret_cast<ACL*>(aclSpace);
  const bool built = createAcl(acl, sizeof(aclSpace), ACL_REVISION) >= 0 &&
                     addAce(acl, ACL_REVISION, GENERIC_ALL, &localSystem) >= 0 &&
                     addAce(acl, ACL_REVISION, GENERIC_ALL, &administrators) >= 0 &&
                     addAce(acl, ACL_REVISION, GENERIC_ALL, &ownerRights) >= 0 &&
                     createDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) >= 0 &&
                     setDacl(&descriptor, TRUE, acl, FALSE) >= 0;
  return built ? &descriptor : nullptr;
}

// The event of a process the core did not inject into (the library was loaded some other way):
// only the system, administrators and this process's own user may set it. Where the descriptor
// cannot be built, the creator's default applies.
ScopedHandle CreateOwnUnhookEvent() { return inject::CreateUnhookEvent(GetCurrentProcessId(), OwnEventDescriptor()); }

ScopedHandle OpenUnhookEvent() {
  for (const bool global : {true, false}) {
    wchar_t name[kNameCapacity];
    if (!inject::UnhookEventName(GetCurrentProcessId(), global, name, kNameCapacity)) break;
    // Waiting and reading the descriptor is all the injector's descriptor grants everyone.
    ScopedHandle event(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, name));
    if (event) return event;
  }
  return CreateOwnUnhookEvent();
}

}  // namespace

InFlightCall::InFlightCall() noexcept { InterlockedIncrement(&inFlight); }
InFlightCall::~InFlightCall() { InterlockedDecrement(&inFlight); }

LONG CallsInFlight() noexcept { return InterlockedCompareExchange(&inFlight, 0, 0); }

bool PrepareUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept {
  if (unhookEvent) return true;
  library = self;
  removeHooksFn = removeHooks;
  libraryInFlightFn = inFlightCalls;
  unhookEvent = OpenUnhookEvent();
  return static_cast<bool>(unhookEvent);
}

void AdoptAgentThread(ScopedHandle thread, DWORD threadId) noexcept {
  agentThread = std::move(thread);
  agentThreadId = threadId;
}

void RunUnloadAgent() noexcept { WaitAndUnload(); }

bool StartUnloadAgent(HMODULE self, RemoveHooksFn removeHooks, InFlightCallsFn inFlightCalls) noexcept {
  if (agentThread) return true;
  if (!PrepareUnloadAgent(self, removeHooks, inFlightCalls)) return false;
  // Under the loader lock this thread only gets created; it starts once the load is finished.
  agentThread.Reset(CreateThread(nullptr, 0, &Agent, nullptr, 0, &agentThreadId));
  return static_cast<bool>(agentThread);
}

void StopUnloadAgent() noexcept {
  if (!agentThread || GetCurrentThreadId() == agentThreadId) return;
  // The thread waits on the event (or is still setting the library up) and holds no lock of
  // ours; waiting for it here, under the loader lock, could deadlock, so it is ended where it stands.
  TerminateThread(agentThread.Get(), 0);
  agentThread.Reset();
}

HANDLE UnhookEvent() noexcept { return unhookEvent.Get(); }

}  // namespace dw::hook
