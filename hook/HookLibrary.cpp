// vthook.dll's entry point: start-up in its own thread, the hooks installed there and removed on unload.
//
// Why a start-up thread: DllMain runs under the loader lock. Asking the core means waiting on
// another process, which may take as long as a user needs to answer an alert, and the answer may
// depend on a program (the guard) that is itself waiting for this process's loader lock; installing
// the hooks looks up exports through the loader. So DllMain only does what needs neither a wait nor
// the loader: the re-entry slot, the install lock, the protected-place tables (paths, registry and
// drive look-ups), two unnamed events and the thread. The thread waits for the injector's data
// (the queue to ask and the unhook event, see RemoteLibrary.h), asks, patches the libraries loaded
// so far (the loader hook patches the others when the process loads them) and then sets the ready
// event (SignalReady): whoever loads the library and must know that the hooks are active waits for
// it, having duplicated it out of the process through the library's data (the injector before it
// resumes a child started suspended, a parent whose child's own first thread loaded the library
// before the program's entry point, or a test program). Afterwards the same thread waits as the
// unload agent.
//
// The start-up always runs on that thread, also when the child's first thread loads the library
// before its program runs (EarlyLoad.h): deciding to run it in DllMain would need a sign that the
// parent, and only the parent, can give before the library exists, and a sign by name can be given
// by anyone (a library told so while loaded by a remote thread would wait for its data under the
// loader lock, which the injector's load waits on in turn). Whoever answers the questions must not
// wait on the asking process's loader lock; reading its memory is fine.
#include <windows.h>

#include <new>
#include <utility>

#include "Asking.h"
#include "ChildInjection.h"
#include "FileLayout.h"
#include "Handle.h"
#include "HookTargets.h"
#include "ProtectedPlaces.h"
#include "RemoteLibrary.h"
#include "UnloadAgent.h"

namespace dw::hook {
namespace {

// Made in place and never destroyed by the runtime: when the process ends, threads may still be
// inside a detour, and the patches must not be undone under them.
alignas(HookSet) unsigned char hookStorage[sizeof(HookSet)];
HookSet* hooks = nullptr;

// A packed executable is asked about once more; a denial ends the process.
void CheckOwnExecutable() {
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return;
  if (LooksPacked(path) && !AskEvent(ID_PARANOID)) TerminateProcess(GetCurrentProcess(), 0);
}

// Kept for the life of the library: the loader hook installs from it whenever a planned library
// arrives. Its lock is set up in DllMain, before any thread can install.
HookPlan plan;

void InstallHooks(HMODULE self) {
  const bool windows9x = IsWindows9x();
  void* detour = nullptr;
  void** original = nullptr;
  if (ChildInjectionHook(self, detour, original)) plan.Add(kProcessCreationModule, kProcessCreationExport, detour, original);
  AddDialingHooks(plan, windows9x);
  AddNetworkHooks(plan, windows9x);
  AddProcessHooks(plan, windows9x);
  AddInputHooks(plan, windows9x);
  AddServiceHooks(plan, windows9x);
  AddTrayHooks(plan, windows9x);
  AddFileHooks(plan, windows9x);
  AddRegistryHooks(plan, windows9x);
  hooks = new (hookStorage) HookSet();
  const bool watchLoads = AddLoaderHook(plan, *hooks);
  // Only the libraries the process has loaded are patched now; the loader hook patches the others
  // when they arrive.
  plan.InstallLoaded(*hooks);
  // Where later loads cannot be watched, every library of the table is loaded and patched now, so
  // that a program which loads one later is still watched.
  if (!watchLoads || !LoaderHookActive()) plan.LoadModules();
  // A load that finished between the look-ups above and the patch of the loader went unseen.
  plan.InstallLoaded(*hooks);
}

// A newer start's data, from the unload agent: the questions go to its queue from now on.
void UseNewQueue(const dw::inject::InjectorData& data) { UseQueue(data.queueName, data.hostProcessId); }

// Called by the unload agent when interception stops: every patch out, children no longer passed on.
void RemoveAllHooks() {
  RemoveChildInjection();
  if (hooks != nullptr) plan.Uninstall(*hooks);
}

void SetUp(HMODULE self) {
  const InFlightCall inFlight;  // this thread runs library code while it waits for the answers
  // The queue to ask comes from the injector, never from a name any process could take first.
  if (const dw::inject::InjectorData* data = AwaitInjectorData(kInjectorDataWaitMs)) {
    UseQueue(data->queueName, data->hostProcessId);
  }
  CheckOwnExecutable();
  // A denied process runs on unmonitored; answer 255 has ended it inside the question already.
  if (AskEvent(ID_NEWPROCESS)) InstallHooks(self);
  // Children are passed the library even when this process itself is not watched: each child is
  // asked about on its own.
  InstallChildInjection(self);
  SignalReady();
}

DWORD WINAPI StartUp(void* self) {
  SetUp(static_cast<HMODULE>(self));
  // The thread stays as the unload agent (no longer counted in flight, or the library could never
  // go): one thread fewer to start in every process.
  RunUnloadAgent();
  return 0;
}

}  // namespace
}  // namespace dw::hook

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  using namespace dw::hook;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    SetHookLibraryModule(instance);
    if (!InitAsking()) return FALSE;  // without the re-entry guard a hook could recurse forever
    plan.Init();
    BuildProtectedPlaces(instance);
    // The events through which the injector says that it has written the library's data, and
    // the library that its hooks are active.
    PrepareUnloadAgent(instance, &RemoveAllHooks, nullptr);
    SetInjectorDataHandler(&UseNewQueue);
    // The thread starts running once the loader lock is released.
    DWORD threadId = 0;
    dw::ScopedHandle thread(CreateThread(nullptr, 0, &StartUp, instance, 0, &threadId));
    if (thread) {
      AdoptAgentThread(std::move(thread), threadId);
    } else {
      SignalReady();
    }
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded while the process goes on (interception stopped): put the original bytes back.
    // When the process is ending (reserved != null) the other threads are gone and nothing needs undoing.
    StopUnloadAgent();
    RemoveChildInjection();
    if (hooks != nullptr) plan.Uninstall(*hooks);
  }
  return TRUE;
}
