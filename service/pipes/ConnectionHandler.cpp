// `TConnectionHandler`: the thread that serves one client's requests until the client leaves or
// is asked to go.
#include <windows.h>

#include <mutex>

#include "ClientsList.h"
#include "RequestHandler.h"
#include "Trace.h"

namespace dw::service {
namespace {

std::mutex gHooksLock;
RequestHandlerFactory gFactory;
LastMonitorGone gLastMonitorGone;

struct HandlerStart {
  std::shared_ptr<TClientConnection> connection;
  HANDLE started;  // set once the connection is listed, so that its creator may rely on it
};

bool AnyMonitorLeft() {
  for (const auto& connection : ClientsList().Snapshot()) {
    if (connection->IsMonitor()) return true;
  }
  return false;
}

void Serve(TClientConnection& connection, TRequestHandler* handler) {
  for (;;) {
    const std::wstring message = connection.ControlPipe->ReadMessage(connection.EndRequest());
    if (message == kReadFailure || WaitForSingleObject(connection.EndRequest(), 0) == WAIT_OBJECT_0) return;
    if (!handler) continue;
    std::optional<std::wstring> reply;
    try {
      reply = handler->Handle(message);
    } catch (...) {
      return;  // a malformed request ends this client, never the service
    }
    if (reply && !connection.ControlPipe->WriteMessage(*reply, connection.EndRequest())) return;
    if (handler->EndAfterReply()) return;
  }
}

DWORD WINAPI HandlerThread(void* parameter) {
  std::shared_ptr<TClientConnection> connection;
  {
    std::unique_ptr<HandlerStart> start(static_cast<HandlerStart*>(parameter));
    connection = start->connection;
    connection->ThreadID = GetCurrentThreadId();
    ClientsList().Append(connection);
    SetEvent(start->started);
  }
  std::unique_ptr<TRequestHandler> handler;
  try {
    std::lock_guard guard(gHooksLock);
    if (gFactory) handler = gFactory(connection);
  } catch (...) {
  }
  Serve(*connection, handler.get());
  // A message being sent to this client returns at once, before anything else is taken down.
  connection->AskToEnd();
  try {
    if (handler) handler->OnEnd();
  } catch (...) {
  }
  {
    std::lock_guard guard(ConnectionsLock());
    ClientsList().Remove(connection.get());
    if (connection->IsMonitor() && !AnyMonitorLeft()) {
      std::lock_guard hooks(gHooksLock);
      if (gLastMonitorGone) gLastMonitorGone();
    }
  }
  // The handler releases the libraries this client loaded. The pipes close now, the message pipe
  // under the exchange lock.
  handler.reset();
  connection->ControlPipe.reset();
  {
    std::lock_guard exchange(connection->Lock);
    connection->MessagePipe.reset();
  }
  return 0;
}

}  // namespace

void SetRequestHandlerFactory(RequestHandlerFactory factory) {
  std::lock_guard guard(gHooksLock);
  gFactory = std::move(factory);
}

void SetLastMonitorGone(LastMonitorGone hook) {
  std::lock_guard guard(gHooksLock);
  gLastMonitorGone = std::move(hook);
}

bool StartConnectionHandler(const std::shared_ptr<TClientConnection>& connection) {
  ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started) return false;
  auto start = std::make_unique<HandlerStart>(HandlerStart{connection, started.Get()});
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, &HandlerThread, start.get(), 0, &threadId);
  if (!thread) return false;
  start.release();
  connection->HandlerThread.Reset(thread);
  WaitForSingleObject(started.Get(), INFINITE);
  return true;
}

}  // namespace dw::service
