// Commands that load a library for the client (61, 62, 63, 102) and the interception commands
// built on the core (80, 81, 82).
#include <windows.h>

#include "callbacks/ServiceCallbacks.h"
#include "CommandGroups.h"
#include "CoreApi.h"
#include "callbacks/MonitorRouting.h"
#include "Values.h"

namespace dw::service {
namespace {

template <typename Function>
Function Slot(const PinnedExport& pinned) {
  return reinterpret_cast<Function>(pinned.Function());
}

void RegisterEngineHandlers() {
  using SetMessage = void(WINAPI*)(void*);
  if (const auto set = PinExport("SetMessageHandler")) {
    Slot<SetMessage>(set)(reinterpret_cast<void*>(&EngineMessageHandler));
  }
  if (const auto set = PinExport("SetInfectionHandler")) {
    Slot<SetMessage>(set)(reinterpret_cast<void*>(&EngineInfectionHandler));
  }
}

void RegisterUpdateHandler() {
  if (const auto set = PinExport("SetUpdateHandler")) {
    reinterpret_cast<int32_t(WINAPI*)(void*)>(set.Function())(reinterpret_cast<void*>(&UpdateHandler));
  }
}

void RegisterCoreCallbacks() {
  if (const auto set = PinExport("RegisterCallback")) {
    Slot<core::RegisterCallbackFn>(set)(&OnIDSCallback);
  }
  if (const auto set = PinExport("RegisterOnExecCallback")) {
    Slot<core::RegisterOnExecCallbackFn>(set)(&OnExecCallback);
  }
}

}  // namespace

bool StopInterceptionWithCore() {
  const auto stop = PinExport("StopIDS");
  return !stop || Slot<core::StopIDSFn>(stop)() != 0;
}

std::optional<std::wstring> RunLibraryCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::LoadEngine:
      if (context.Libraries.Load(Library::Engine)) RegisterEngineHandlers();
      return std::wstring();
    case Command::LoadUpdate:
      if (context.Libraries.Load(Library::Update)) RegisterUpdateHandler();
      return std::wstring();
    case Command::LoadCore:
      if (context.Libraries.Load(Library::Core)) RegisterCoreCallbacks();
      return std::wstring();
    case Command::LoadQuarantine:
      context.Libraries.Load(Library::Quarantine);
      return std::wstring();
    case Command::StartIds: {
      context.Connection->IDSStarted = true;
      const auto start = PinExport("StartIDS");
      if (!start) return BoolReply(false);
      // Once interception runs, its threads live in the core until the process ends: the core
      // stays loaded even when the client that loaded it leaves.
      HMODULE kept = nullptr;
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         static_cast<LPCWSTR>(start.Function()), &kept);
      return BoolReply(Slot<core::StartIDSFn>(start)() != 0);
    }
    case Command::StopIds: {
      // Another guard still wants interception: it stays on.
      const bool withIds = context.Connection->IDSStarted;
      bool result = true;
      if (GetMonitorsCount(withIds) <= 1) result = StopInterceptionWithCore();
      context.Connection->IDSStarted = false;
      return BoolReply(result);
    }
    case Command::CheckFileLayoutW: {
      const std::wstring& path = Argument(arguments, 1);
      const auto number = static_cast<int32_t>(ParseInteger(Argument(arguments, 2)));
      const auto check = PinExport("CheckFileLayoutW");
      return BoolReply(check && Slot<core::CheckFileLayoutWFn>(check)(path.c_str(), number) != 0);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
