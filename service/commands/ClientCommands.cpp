// Commands about clients and processes: the client list (70 to 73, 98 to 100; 73 for
// administrators only), the client's own
// process id (101, checked against the system's or proven through 177), process file names and modules (64, 169), and
// the restart of a service through the replacement tool (75).
#include <windows.h>
#include <shellapi.h>

#include "pipes/ClientIdentity.h"
#include "pipes/ClientsList.h"
#include "pipes/ProcessIdClaim.h"
#include "CommandGroups.h"
#include "pipes/Listener.h"
#include "OsUnit.h"
#include "ReplaceTool.h"
#include "host/ServiceState.h"
#include "Values.h"

namespace dw::service {
namespace {

std::shared_ptr<TClientConnection> Listed(const Arguments& arguments) {
  const auto index = static_cast<int32_t>(ParseInteger(Argument(arguments, 1)));
  auto connection = index < 0 ? nullptr : ClientsList().At(static_cast<size_t>(index));
  if (!connection) throw CommandError("no such client");
  return connection;
}

// Who may restart the service: every client loses its connection, and an update installed through
// the service ends with this restart, so the suite's own programs and administrators may, as they
// may start update jobs.
bool MayRestartService(const TCommandContext& context) {
  if (context.Connection->Holds(Right::RestartService)) return true;
  const TClientIdentity client(context.Connection->ControlHandle());
  return client.Acting() && client.IsAdministrator();
}

// Ending another program's connection takes its work away (an update, a scan): administrators
// only, whatever program asks; monitors stay untouchable all the same.
bool MayEndClients(const TCommandContext& context) {
  const TClientIdentity client(context.Connection->ControlHandle());
  return Grants(Right::EndClients, client.Acting() && client.IsAdministrator(), context.Connection->KnownTrust());
}

// What a process query (64, 169) sees: the suite's own programs, which are asked about the
// processes of their session, query with the service's rights; any other client with its own, so
// that it learns nothing about processes it could not look at itself.
template <typename Query>
std::wstring QueryProcess(const TCommandContext& context, Query&& query) {
  if (context.Connection->Holds(Right::QueryProcesses)) return query();
  const TClientIdentity client(context.Connection->ControlHandle());
  return client.Acting() ? query() : std::wstring();
}

}  // namespace

std::optional<std::wstring> RunClientCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::ProcessFilename: {
      const auto processId = static_cast<DWORD>(ParseInteger(Argument(arguments, 1)));
      return QueryProcess(context, [&] { return GetProcessFilename(processId); });
    }
    case Command::ClientCount:
      return SignedReply(static_cast<int32_t>(ClientsList().Count()));
    case Command::ClientName:
      return Listed(arguments)->Name;
    case Command::ClientConnectTime:
      return Int64Reply(Listed(arguments)->ConnectTime);
    case Command::TerminateClient: {
      const auto index = static_cast<int32_t>(ParseInteger(Argument(arguments, 1)));
      return BoolReply(MayEndClients(context) && TerminateConnection(index));
    }
    case Command::ClientNameFirstPart:
    case Command::ClientNameSecondPart:
    case Command::ClientNameRest:
      return Listed(arguments)->NamePart(code - 97);
    case Command::SetProcessId: {
      // A client names only its own process, as the system tells it or as it proved: the process
      // id decides whose questions a monitor answers.
      const auto processId = static_cast<DWORD>(ParseInteger(Argument(arguments, 1)));
      const bool own = AcceptProcessIdClaim(*context.Connection, processId);
      if (own) context.Connection->SetPID(processId);
      context.Connection->Identified = own;
      return BoolReply(own);
    }
    case Command::ProveProcessId:
      return BeginProcessIdProof(*context.Connection, static_cast<DWORD>(ParseInteger(Argument(arguments, 1))));
    case Command::ProcessModules: {
      const auto processId = static_cast<DWORD>(ParseInteger(Argument(arguments, 1)));
      const std::wstring modules = QueryProcess(context, [&] { return GetProcessModules(processId); });
      return modules.empty() ? L"|" : modules;
    }
    case Command::ReplaceFilesInUse: {
      // The tool is started with the name of the service this client is connected to; the client's
      // text only confirms it, so no client can have the service run the tool with words of its own.
      const std::wstring& service = context.Connection->ServiceName;
      if (service.empty() || _wcsicmp(Argument(arguments, 1).c_str(), service.c_str()) != 0 ||
          !MayRestartService(context)) {
        return BoolReply(false);
      }
      const std::wstring tool = ServiceState().AppDir + kReplaceToolFile;
      const std::wstring parameters = ReplaceToolArguments(service);
      const auto started = reinterpret_cast<INT_PTR>(
          ShellExecuteW(nullptr, nullptr, tool.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
      if (started <= 32) return BoolReply(false);
      context.EndAfterReply = true;
      return BoolReply(true);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
