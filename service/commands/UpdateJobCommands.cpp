// Commands that start or stop jobs of the update library. One job runs at a time: the handler
// whose request started it owns it until the library reports its end, the owner leaves, or the
// relay of a report fails.
#include <windows.h>

#include "CommandGroups.h"
#include "Values.h"
#include "VtRefreshApi.h"
#include "host/ServiceState.h"
#include "pipes/ClientIdentity.h"
#include "pipes/ClientsList.h"

namespace dw::service {
namespace {

// Claims the job for the calling handler in one step, so two clients can never both start one.
bool ClaimUpdateJob() {
  LONG none = kNoUpdateOwner;
  return ServiceState().UpdateOwner.compare_exchange_strong(none, static_cast<LONG>(GetCurrentThreadId()));
}

// The export's result, or the type's zero when no client loaded it.
template <typename Function, typename... Args>
auto CallPinned(const PinnedFunction<Function>& pinned, Args... args) -> decltype(pinned(args...)) {
  if (!pinned) return {};
  return pinned(args...);
}

// A job export under the one-job rule; the reply is the export's boolean, or false when refused.
template <typename Function, typename... Args>
std::wstring StartJob(const PinnedFunction<Function>& pinned, Args... args) {
  if (!ClaimUpdateJob()) return BoolReply(false);
  return BoolReply((CallPinned(pinned, args...) & 0xFF) != 0);
}

// Who may start a job. The library's worker runs on a thread of its own with the service's rights,
// so a job that reads, deletes or writes files the client names (uploads, ini files) is for
// administrators only; jobs that fetch from an address the client names and install into the
// program folder or write the suite's settings are for the suite's own programs and administrators.
enum class JobAccess { SuitePrograms, Administrators };

// The suite's status is judged again at each job start: code injected since the client connected
// costs it.
bool MayStart(const TCommandContext& context, JobAccess access) {
  if (access == JobAccess::SuitePrograms && context.Connection->Holds(Right::StartUpdateJob)) return true;
  const TClientIdentity client(context.Connection->ControlHandle());
  return client.Acting() && client.IsAdministrator();
}

}  // namespace

void ReleaseUpdateJob(DWORD handlerThread) {
  LONG owner = static_cast<LONG>(handlerThread);
  if (ServiceState().UpdateOwner.compare_exchange_strong(owner, kNoUpdateOwner)) {
    CallPinned(DW_PIN_EXPORT(update, TerminateUpdateThread));
  }
}

std::optional<std::wstring> RunUpdateJobCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::PutSuspectFileJob:
    case Command::GetIniFileJob:
      if (!MayStart(context, JobAccess::Administrators)) return BoolReply(false);
      break;
    case Command::GetStringJob:
    case Command::GetStatusJob:
    case Command::GetCustomUpdateJob:
    case Command::GetPolicyJob:
    case Command::GetCustomUpdate:
    case Command::SetPolicies:
      if (!MayStart(context, JobAccess::SuitePrograms)) return code == static_cast<uint8_t>(Command::GetCustomUpdate)
                                                                   ? std::wstring(L"0")
                                                                   : BoolReply(false);
      break;
    default:
      break;
  }
  switch (static_cast<Command>(code)) {
    case Command::PutSuspectFileJob:
      return StartJob(DW_PIN_EXPORT(update, ThPutSuspectFile), Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetIniFileJob:
      return StartJob(DW_PIN_EXPORT(update, ThGetIniFile), Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetStringJob:
      return StartJob(DW_PIN_EXPORT(update, ThGetString), Argument(arguments, 1).c_str());
    case Command::GetStatusJob:
      return StartJob(DW_PIN_EXPORT(update, ThGetStatus), Argument(arguments, 1).c_str());
    case Command::GetCustomUpdateJob: {
      const BYTE help = ParseBoolean(Argument(arguments, 2)) ? 1 : 0;
      const BYTE languages = ParseBoolean(Argument(arguments, 3)) ? 1 : 0;
      return StartJob(DW_PIN_EXPORT(update, ThGetCustomUpdate), Argument(arguments, 1).c_str(), help, languages);
    }
    case Command::GetPolicyJob:
      return StartJob(DW_PIN_EXPORT(update, ThGetPolicy), Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetCustomUpdate: {
      const BYTE help = ParseBoolean(Argument(arguments, 2)) ? 1 : 0;
      const BYTE languages = ParseBoolean(Argument(arguments, 3)) ? 1 : 0;
      if (!ClaimUpdateJob()) return std::wstring(L"0");
      return Int64Reply(CallPinned(DW_PIN_EXPORT(update, GetCustomUpdate), Argument(arguments, 1).c_str(), help, languages));
    }
    case Command::TerminateUpdateJob: {
      if (ServiceState().UpdateOwner.load() != static_cast<LONG>(GetCurrentThreadId())) return BoolReply(true);
      return BoolReply((CallPinned(DW_PIN_EXPORT(update, TerminateUpdateThread)) & 0xFF) != 0);
    }
    case Command::SetPolicies: {
      const std::wstring& url = Argument(arguments, 1);
      const auto policy = DW_PIN_EXPORT(update, GetPolicy);
      if (!policy) return BoolReply(true);
      const auto release = policy.Pinned().Sibling<update::FreeMemUpdateFn>("FreeMemUpdate");
      for (const auto& connection : ClientsList().Snapshot()) {
        const std::wstring account = connection->NamePart(2);
        wchar_t* granted = policy(account.c_str(), url.c_str());
        if (granted && release) release(granted);
      }
      return BoolReply(true);
    }
    case Command::UpdateJobRunning:
      return BoolReply(ServiceState().UpdateOwner.load() != kNoUpdateOwner);
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
