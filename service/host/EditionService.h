// The handlers of one edition's service: after install, before uninstall, start, stop, pause
// and continue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Editions.h"
#include "Handle.h"
#include "ServiceMutex.h"
#include "pipes/Listener.h"

namespace dw::service {

class TEditionService {
 public:
  explicit TEditionService(const Edition& edition) : edition_(edition) {}

  void AfterInstall(bool shellExtension);
  void BeforeUninstall(bool shellExtension);
  // Owns the service mutex (when no other program keeps it), re-applies the data folders' access
  // list, starts the listeners and tells a waiting program; runs on the service thread, which must
  // also run Stop.
  bool Start();
  void Stop();
  void Pause();
  void Continue();

  const Edition& GetEdition() const { return edition_; }

 private:
  void RegisterShellExtensions(bool unregister);

  const Edition& edition_;
  TServiceMutex mutex_;
  std::vector<std::shared_ptr<TListener>> listeners_;
};

// Encloses the service's "ImagePath" in double quotes when it is not; writes the description.
void QuoteImagePath(const std::wstring& serviceName, bool writeDescription);

}  // namespace dw::service
