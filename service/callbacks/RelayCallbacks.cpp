// Callbacks whose reports go to a client as service messages: file events to a monitor, and the
// engine's and the update library's reports to the client whose request started the work.
#include <windows.h>

#include "ServiceCallbacks.h"
#include "pipes/ClientsList.h"
#include "pipes/Listener.h"
#include "MonitorRouting.h"
#include "pipes/SendToClient.h"
#include "host/ServiceState.h"
#include "Trace.h"

namespace dw::service {
namespace {

// Turns the arguments of a callback into one text, a code character followed by its fields, and
// passes it to SendToClient, whose result decides what the callback returns. File events go to the
// monitor that GetMonitor picks, engine reports to the client of the calling thread, and update
// reports to the thread id kept in UpdateOwner. Exceptions from building or sending a message are
// turned into return values, so they do not unwind into the calling library.
constexpr int32_t kUpdateJobEnded = 9;
constexpr int32_t kUpdateCloseClient = 27;

std::wstring Message(uint8_t code) { return std::wstring(1, CodeCharacter(code)); }

}  // namespace

int32_t OnFMCallBack(uint8_t id, const std::wstring& path) {
  try {
    std::lock_guard alert(ServiceState().AlertLock);
    const Monitor monitor = GetMonitor(0, false);
    // Judged again first: a guard that carries foreign code since it connected is told nothing.
    if (!monitor || !monitor->Holds(Right::Monitor)) return 1;
    return static_cast<int32_t>(SendToClient(Message(23) + L"|" + std::to_wstring(id) + L"|" + path, monitor->ThreadID, 0,
                                             kMonitorAnswerWaitMs));
  } catch (...) {
    TraceLine(L"Error in the file monitor callback function");
    return 1;
  }
}

int32_t WINAPI EngineMessageHandler(uint8_t type, const wchar_t* text) try {
  const std::wstring message = Message(1) + CodeCharacter(type) + (text ? text : L"") + L"|";
  return static_cast<int32_t>(SendToClient(message, 0, kCallingThread));
} catch (...) {
  return static_cast<int32_t>(kSendFailed);
}

int32_t WINAPI EngineInfectionHandler(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind) try {
  const std::wstring message = Message(2) + CodeCharacter(type) + L"|" + (object ? object : L"") + L"|" +
                               (name ? name : L"") + L"|" + CodeCharacter(kind) + L"|";
  return static_cast<int32_t>(SendToClient(message, 0, kCallingThread));
} catch (...) {
  return static_cast<int32_t>(kSendFailed);
}

int32_t WINAPI UpdateHandler(int32_t code, const wchar_t* text) {
  auto& owner = ServiceState().UpdateOwner;
  try {
    // Read before the next line clears it, so the report that ends the job still reaches the
    // client that started it.
    const LONG startedBy = owner.load();
    if (code == kUpdateJobEnded) owner = kNoUpdateOwner;
    const std::wstring value = text ? text : L"";
    if (code == kUpdateCloseClient) {
      TerminateConnection(ClientsList().IndexOf(value));
      return 1;
    }
    const int64_t reply = SendToClient(Message(static_cast<uint8_t>(11)) + CodeCharacter(static_cast<uint8_t>(code)) +
                                           L"|" + value,
                                       static_cast<DWORD>(startedBy));
    // Compared in 64 bits: a cast to int32_t would turn a reply of 4294967296 into 0.
    return reply == 0 ? 0 : 1;
  } catch (...) {
    owner = kNoUpdateOwner;
    return 1;
  }
}

}  // namespace dw::service
