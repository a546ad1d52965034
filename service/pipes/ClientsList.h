// `ClientsList`: the connections whose handlers run, in the order the handlers started, and
// `ConnectionsLock`, which every change and every search of the list takes, so that no thread
// meets a connection that another is removing. Connections are shared: whoever found one keeps it
// alive (pipes included) until done with it, even after its removal.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientConnection.h"

namespace dw::service {

std::recursive_mutex& ConnectionsLock();

class TClientsList {
 public:
  void Append(std::shared_ptr<TClientConnection> connection);
  // Removes the connection; true when it was listed.
  bool Remove(const TClientConnection* connection);
  // Empties the list and hands back what it held.
  std::vector<std::shared_ptr<TClientConnection>> TakeAll();

  size_t Count() const;
  std::shared_ptr<TClientConnection> At(size_t index) const;  // null when out of range
  std::vector<std::shared_ptr<TClientConnection>> Snapshot() const;
  std::shared_ptr<TClientConnection> FindByThread(DWORD threadId) const;
  // Connections whose control pipe the system says the process opened (0 is no process).
  size_t CountOfProcess(DWORD processId) const;
  // Position of the first connection whose name contains clientName + "@", or -1.
  int IndexOf(const std::wstring& clientName) const;

 private:
  std::vector<std::shared_ptr<TClientConnection>> connections_;
};

TClientsList& ClientsList();

}  // namespace dw::service
