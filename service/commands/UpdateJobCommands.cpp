// Commands that start or stop jobs of the update library. One job runs at a time: the handler
// whose request started it owns it until the library reports its end, the owner leaves, or the
// relay of a report fails.
#include <windows.h>

#include "pipes/ClientsList.h"
#include "CommandGroups.h"
#include "host/ServiceState.h"
#include "Values.h"

namespace dw::service {
namespace {

using Text = const wchar_t*;

// Claims the job for the calling handler in one step, so two clients can never both start one.
bool ClaimUpdateJob() {
  LONG none = kNoUpdateOwner;
  return ServiceState().UpdateOwner.compare_exchange_strong(none, static_cast<LONG>(GetCurrentThreadId()));
}

template <typename Function, typename... Args>
auto CallExport(const char* name, Args... args) -> decltype(std::declval<Function>()(args...)) {
  const auto pinned = PinExport(name);
  if (!pinned) return {};
  return reinterpret_cast<Function>(pinned.Function())(args...);
}

// A job export under the one-job rule; the reply is the export's boolean, or false when refused.
template <typename Function, typename... Args>
std::wstring StartJob(const char* name, Args... args) {
  if (!ClaimUpdateJob()) return BoolReply(false);
  return BoolReply((CallExport<Function>(name, args...) & 0xFF) != 0);
}

}  // namespace

void ReleaseUpdateJob(DWORD handlerThread) {
  LONG owner = static_cast<LONG>(handlerThread);
  if (ServiceState().UpdateOwner.compare_exchange_strong(owner, kNoUpdateOwner)) {
    CallExport<int32_t(WINAPI*)()>("TerminateUpdateThread");
  }
}

std::optional<std::wstring> RunUpdateJobCommand(uint8_t code, TCommandContext&, const Arguments& arguments) {
  using Text2 = int32_t(WINAPI*)(Text, Text);
  using Text1 = int32_t(WINAPI*)(Text);
  using TextBoolBool = int32_t(WINAPI*)(Text, uint32_t, uint32_t);
  switch (static_cast<Command>(code)) {
    case Command::PutSuspectFileJob:
      return StartJob<Text2>("ThPutSuspectFile", Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetIniFileJob:
      return StartJob<Text2>("ThGetIniFile", Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetStringJob:
      return StartJob<Text1>("ThGetString", Argument(arguments, 1).c_str());
    case Command::GetStatusJob:
      return StartJob<Text1>("ThGetStatus", Argument(arguments, 1).c_str());
    case Command::GetCustomUpdateJob: {
      const uint32_t help = ParseBoolean(Argument(arguments, 2));
      const uint32_t languages = ParseBoolean(Argument(arguments, 3));
      return StartJob<TextBoolBool>("ThGetCustomUpdate", Argument(arguments, 1).c_str(), help, languages);
    }
    case Command::GetPolicyJob:
      return StartJob<Text2>("ThGetPolicy", Argument(arguments, 1).c_str(), Argument(arguments, 2).c_str());
    case Command::GetCustomUpdate: {
      const uint32_t help = ParseBoolean(Argument(arguments, 2));
      const uint32_t languages = ParseBoolean(Argument(arguments, 3));
      if (!ClaimUpdateJob()) return std::wstring(L"0");
      using Update = int64_t(WINAPI*)(Text, uint32_t, uint32_t);
      return Int64Reply(CallExport<Update>("GetCustomUpdate", Argument(arguments, 1).c_str(), help, languages));
    }
    case Command::TerminateUpdateJob: {
      if (ServiceState().UpdateOwner.load() != static_cast<LONG>(GetCurrentThreadId())) return BoolReply(true);
      return BoolReply((CallExport<int32_t(WINAPI*)()>("TerminateUpdateThread") & 0xFF) != 0);
    }
    case Command::SetPolicies: {
      using Policy = const wchar_t*(WINAPI*)(Text, Text);
      using Release = void(WINAPI*)(const void*);
      const std::wstring& url = Argument(arguments, 1);
      const auto policy = PinExport("GetPolicy");
      if (!policy) return BoolReply(true);
      const auto release = reinterpret_cast<Release>(policy.Sibling("FreeMemUpdate"));
      for (const auto& connection : ClientsList().Snapshot()) {
        const std::wstring account = connection->NamePart(2);
        const wchar_t* granted = reinterpret_cast<Policy>(policy.Function())(account.c_str(), url.c_str());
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
