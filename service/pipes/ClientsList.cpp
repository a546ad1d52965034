// The list of client connections whose handlers run; see ClientsList.h.
#include "ClientsList.h"

#include <algorithm>

namespace dw::service {

// Recursive because callers hold it around the list's own methods, which lock again: an ending
// handler keeps it from Remove through the search for remaining monitors.
std::recursive_mutex& ConnectionsLock() {
  static std::recursive_mutex lock;
  return lock;
}

TClientsList& ClientsList() {
  static TClientsList list;
  return list;
}

void TClientsList::Append(std::shared_ptr<TClientConnection> connection) {
  std::lock_guard guard(ConnectionsLock());
  connections_.push_back(std::move(connection));
}

// Compares addresses, not names. False is normal when TakeAll has already emptied the list.
bool TClientsList::Remove(const TClientConnection* connection) {
  std::lock_guard guard(ConnectionsLock());
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [&](const auto& listed) { return listed.get() == connection; });
  if (found == connections_.end()) return false;
  connections_.erase(found);
  return true;
}

std::vector<std::shared_ptr<TClientConnection>> TClientsList::TakeAll() {
  std::lock_guard guard(ConnectionsLock());
  return std::exchange(connections_, {});
}

size_t TClientsList::Count() const {
  std::lock_guard guard(ConnectionsLock());
  return connections_.size();
}

// Positions shift when an earlier connection is removed, so an index from Count or IndexOf may be
// stale by now.
std::shared_ptr<TClientConnection> TClientsList::At(size_t index) const {
  std::lock_guard guard(ConnectionsLock());
  return index < connections_.size() ? connections_[index] : nullptr;
}

// The copy lets callers loop without the lock while handlers remove themselves.
std::vector<std::shared_ptr<TClientConnection>> TClientsList::Snapshot() const {
  std::lock_guard guard(ConnectionsLock());
  return connections_;
}

std::shared_ptr<TClientConnection> TClientsList::FindByThread(DWORD threadId) const {
  std::lock_guard guard(ConnectionsLock());
  for (const auto& connection : connections_) {
    // A handler stores its thread id before it is listed.
    if (connection->ThreadID == threadId) return connection;
  }
  return nullptr;
}

size_t TClientsList::CountOfProcess(DWORD processId) const {
  if (processId == 0) return 0;
  std::lock_guard guard(ConnectionsLock());
  // A listed connection keeps its pipes until its handler has removed it.
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
    return connection->ControlPipe && connection->ControlPipe->ClientProcessId() == processId;
  }));
}

int TClientsList::IndexOf(const std::wstring& clientName) const {
  std::lock_guard guard(ConnectionsLock());
  // The added "@" ends the name: "App" matches "App@12" but not "App2@12". Since the text may
  // start anywhere, "MyApp@12" matches too.
  const std::wstring needle = clientName + L"@";
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i]->Name.find(needle) != std::wstring::npos) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dw::service
