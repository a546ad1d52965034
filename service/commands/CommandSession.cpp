// A client's requests as its handler thread sees them; see CommandSession.h.
#include "CommandSession.h"

#include <atomic>

#include "CommandGroups.h"
#include "CommandTable.h"
#include "EngineApi.h"

namespace dw::service {

TCommandSession::TCommandSession(std::shared_ptr<TClientConnection> connection) {
  context_.Connection = std::move(connection);
  // Before the first request is read: what the client may do depends on the code its process
  // carries as it connects (and again at each privileged use).
  context_.Connection->VerifyAtConnect();
}

std::optional<std::wstring> TCommandSession::Handle(const std::wstring& message) {
  if (message.empty()) return std::nullopt;
  const auto part = ParseRequestPart(message);
  if (!part) return std::nullopt;
  switch (request_.Add(*part)) {
    case TRequestAssembler::Step::Ignored: return std::nullopt;
    case TRequestAssembler::Step::Partial: return std::wstring(L"Ok");
    case TRequestAssembler::Step::Complete: break;
  }
  return Run(part->Code, request_.Arguments());
}

std::wstring TCommandSession::Run(uint8_t code, const Arguments& arguments) {
  return RunCommand(code, context_, arguments);
}

uint32_t NewSettingsProfile() {
  static std::atomic<uint32_t> last{0};
  uint32_t profile = 0;
  while (profile == 0) profile = ++last;
  return profile;
}

void TCommandSession::OnEnd() {
  // A guard that ended (or crashed) without stopping the interception it started lets go of its
  // own start, as its StopIDS would have: interception stops when no other monitor holds one.
  if (context_.Connection->IDSStarted) ReleaseInterception(*context_.Connection);
  ReleaseUpdateJob(context_.Connection->ThreadID);
  if (const auto release = DW_PIN_EXPORT(engine, ReleaseSettingsProfile)) release(context_.SettingsProfile);
}

}  // namespace dw::service
