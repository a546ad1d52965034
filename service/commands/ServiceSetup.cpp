// Connecting the transport to the command protocol and the callbacks; see ServiceSetup.h.
#include "ServiceSetup.h"

#include "CommandGroups.h"
#include "CommandSession.h"
#include "FilesMonitor.h"
#include "logs/IdsLog.h"
#include "pipes/Listener.h"
#include "OsUnit.h"
#include "RulesHelper.h"
#include "host/ServiceState.h"

namespace dw::service {

void InstallServiceParts() {
  SetRulesHost(RulesHost::Service);
  SetRequestHandlerFactory([](const std::shared_ptr<TClientConnection>& connection) {
    return std::make_unique<TCommandSession>(connection);
  });
  // The last guard has gone: nobody answers file events or reads the IDS logs any more.
  SetLastMonitorGone([] {
    if (const auto monitor = TFilesMonitor::Current()) monitor->Stop();
    CloseIdsLog();
  });
  SetStopInterception(&StopInterceptionWithCore);
  SetSuiteProgramCheck([](DWORD processId) {
    const std::wstring program = GetProcessFilename(processId);
    const std::wstring& folder = ServiceState().AppDir;
    return !folder.empty() && program.size() > folder.size() &&
           _wcsnicmp(program.c_str(), folder.c_str(), folder.size()) == 0 &&
           program.find(L'\\', folder.size()) == std::wstring::npos;
  });
}

}  // namespace dw::service
