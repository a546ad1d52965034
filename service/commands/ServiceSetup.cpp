// Connecting the transport to the command protocol and the callbacks; see ServiceSetup.h.
#include "ServiceSetup.h"

#include "CommandGroups.h"
#include "CommandSession.h"
#include "FilesMonitor.h"
#include "logs/IdsLog.h"
#include "pipes/Listener.h"
#include "RulesHelper.h"
#include "pipes/ClientConnection.h"
#include "pipes/ProcessInspection.h"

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
  SetStopInterception(&StopInterceptionWithCore, &ReleaseInterception);
  // A suite program is one whose image lies in the program folder and which carries no code from
  // a place that someone other than an administrator could have written (see SuiteVerification.h).
  SetProcessJudge(&JudgeClientProcess);
}

}  // namespace dw::service
