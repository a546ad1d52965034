// A client's requests as its handler thread sees them: parts put together into requests, each
// request run by its table (registry, the service's own, forwarded), and the libraries the client
// loaded released when it leaves.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CommandContext.h"
#include "pipes/RequestHandler.h"
#include "RequestParts.h"

namespace dw::service {

class TCommandSession : public TRequestHandler {
 public:
  explicit TCommandSession(std::shared_ptr<TClientConnection> connection);

  std::optional<std::wstring> Handle(const std::wstring& message) override;
  bool EndAfterReply() const override { return context_.EndAfterReply; }
  void OnEnd() override;

 private:
  std::wstring Run(uint8_t code, const Arguments& arguments);

  TCommandContext context_;
  TRequestAssembler request_;
};

}  // namespace dw::service
