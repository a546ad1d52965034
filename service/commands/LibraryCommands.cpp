// Commands that load a library for the client (61, 62, 63, 102) and the interception commands
// built on the core (80, 81, 82).
#include <windows.h>

#include "callbacks/ServiceCallbacks.h"
#include "CommandGroups.h"
#include "CoreApi.h"
#include "EngineApi.h"
#include "VtRefreshApi.h"
#include "InterceptionStarts.h"
#include "Values.h"
#include "logs/ServiceFolders.h"
#include "pipes/ClientIdentity.h"

namespace dw::service {
namespace {

void RegisterEngineHandlers() {
  if (const auto set = DW_PIN_EXPORT(engine, SetMessageHandler)) set(&EngineMessageHandler);
  if (const auto set = DW_PIN_EXPORT(engine, SetInfectionHandler)) set(&EngineInfectionHandler);
}

void RegisterUpdateHandler() {
  if (const auto set = DW_PIN_EXPORT(update, SetUpdateHandler)) set(&UpdateHandler);
}

void RegisterCoreCallbacks() {
  if (const auto set = DW_PIN_EXPORT(core, RegisterCallback)) set(&OnIDSCallback);
  if (const auto set = DW_PIN_EXPORT(core, RegisterOnExecCallback)) set(&OnExecCallback);
}

}  // namespace

bool StopInterceptionWithCore() {
  const auto stop = DW_PIN_EXPORT(core, StopIDS);
  return !stop || stop() != 0;
}

bool ReleaseInterception(TClientConnection& connection) {
  // Another monitor's start keeps interception on.
  return ReleaseInterceptionStart(connection, &StopInterceptionWithCore);
}

std::optional<std::wstring> RunLibraryCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::LoadEngine:
      if (context.Libraries.Load(Library::Engine)) RegisterEngineHandlers();
      return std::wstring();
    case Command::LoadUpdate: {
      // The library removes stale downloads when it starts; it does that, and its work, in the
      // service's own folder, never in the account's %TEMP%, where users may plant links.
      const std::wstring folder = UpdateWorkFolder();
      SetEnvironmentVariableW(update::kHostWorkFolderVariable, folder.empty() ? nullptr : folder.c_str());
      if (context.Libraries.Load(Library::Update)) {
        const auto setFolder = DW_PIN_EXPORT(update, SetUpdateTemporaryPath);
        if (!folder.empty() && setFolder) setFolder(folder.c_str());
        RegisterUpdateHandler();
      }
      return std::wstring();
    }
    case Command::LoadCore:
      if (context.Libraries.Load(Library::Core)) RegisterCoreCallbacks();
      return std::wstring();
    case Command::LoadQuarantine:
      context.Libraries.Load(Library::Quarantine);
      return std::wstring();
    case Command::StartIds: {
      // Only a verified monitor starts interception: a start is what keeps it running, and a
      // monitor is asked its questions.
      if (!context.Connection->NamesMonitor() || !context.Connection->Holds(Right::Monitor)) return BoolReply(false);
      const auto start = DW_PIN_EXPORT(core, StartIDS);
      if (!start) return BoolReply(false);
      // Once interception runs, its threads live in the core until the process ends: the core
      // stays loaded even when the client that loaded it leaves.
      HMODULE kept = nullptr;
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         static_cast<LPCWSTR>(start.Pinned().Function()), &kept);
      return BoolReply(HoldInterceptionStart(*context.Connection, [&] { return start() != 0; }));
    }
    case Command::StopIds:
      // A monitor stops only its own start; nobody, administrator or not, stops another's (an
      // administrator who wants interception off stops the service). Verified again first: code
      // injected into a guard since it connected stops nothing.
      if (!context.Connection->NamesMonitor() || !context.Connection->Holds(Right::Monitor)) return BoolReply(false);
      return BoolReply(ReleaseInterception(*context.Connection));
    case Command::CheckFileLayoutW: {
      const std::wstring& path = Argument(arguments, 1);
      const auto number = static_cast<int32_t>(ParseInteger(Argument(arguments, 2)));
      const auto check = DW_PIN_EXPORT(core, CheckFileLayoutW);
      const TClientIdentity client(context.Connection->ControlHandle());  // the file is read as the client
      return BoolReply(check && client.Acting() && check(path.c_str(), number) != 0);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
