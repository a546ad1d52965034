// Test fixture: a stand-in for the hook library, placed as "vthook.dll" beside a copy of core.dll.
// It carries the real child injection and unload agent, plus one hooked call that asks the core's
// event queue, so that the tests can watch the library arrive, pass itself on, and leave.
//
// The hooked call: GetProcessVersion(kAskDialer) sends a behaviour record for event 1 and returns
// the answer byte; any other argument goes to the original function.
#include <windows.h>

#include <new>

#include "ChildInjection.h"
#include "EventRecord.h"
#include "Handle.h"
#include "InlineHook.h"
#include "QueueClient.h"
#include "RemoteLibrary.h"
#include "UnloadAgent.h"

namespace {

constexpr DWORD kAskDialer = 0xD1A1D1A1;

using GetProcessVersionFn = DWORD(WINAPI*)(DWORD processId);
GetProcessVersionFn TrueGetProcessVersion = nullptr;

alignas(dw::hook::HookSet) unsigned char hookStorage[sizeof(dw::hook::HookSet)];
dw::hook::HookSet* hooks = nullptr;
alignas(dw::hook::EventQueueClient) unsigned char clientStorage[sizeof(dw::hook::EventQueueClient)];
dw::hook::EventQueueClient* client = nullptr;
HMODULE self = nullptr;

DWORD WINAPI GetProcessVersionDetour(DWORD processId) {
  const dw::hook::InFlightCall inFlight;
  if (processId != kAskDialer) return TrueGetProcessVersion(processId);
  dw::events::BehaviorRecord record = dw::events::MakeBehaviorRecord(1, GetCurrentProcessId());
  client->Send(&record, sizeof(record));
  return record.answer;
}

void RemoveHooks() {
  dw::hook::RemoveChildInjection();
  if (hooks != nullptr) hooks->Uninstall();
}

void UseNewQueue(const dw::inject::InjectorData& data) { client->Configure(data.queueName, data.hostProcessId); }

// As the real library does: hooks are installed outside the loader lock, then "ready" is set.
DWORD WINAPI StartUp(void*) {
  if (const dw::inject::InjectorData* data = dw::hook::AwaitInjectorData(dw::hook::kInjectorDataWaitMs)) {
    client->Configure(data->queueName, data->hostProcessId);
  }
  dw::hook::InstallChildInjection(self);
  void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessVersion"));
  hooks = new (hookStorage) dw::hook::HookSet();
  const dw::hook::HookRequest request{target, reinterpret_cast<void*>(&GetProcessVersionDetour),
                                      reinterpret_cast<void**>(&TrueGetProcessVersion)};
  if (target != nullptr) hooks->Install(&request, 1);
  dw::hook::SignalReady();
  return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    self = instance;
    client = new (clientStorage) dw::hook::EventQueueClient();
    dw::hook::StartUnloadAgent(instance, &RemoveHooks, nullptr);
    dw::hook::SetInjectorDataHandler(&UseNewQueue);
    const dw::ScopedHandle thread(CreateThread(nullptr, 0, &StartUp, nullptr, 0, nullptr));
    if (!thread) dw::hook::SignalReady();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    dw::hook::StopUnloadAgent();
    RemoveHooks();
  }
  return TRUE;
}
