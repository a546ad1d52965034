// Finds process starts from user mode by comparing one process list with the next.
#pragma once

#include <windows.h>

#include <set>
#include <string>

namespace dw::notifier {

// Each poll lists the processes (tool-help snapshot) and compares them with the previous poll's
// list. A process is known by its id, its parent's id and its file name, so that an id reused
// between two polls by another program still counts as a start. A process that starts and ends
// between two polls is not seen.
class ProcessStartPoller {
 public:
  // Takes the first list, against which the first poll compares.
  ProcessStartPoller() noexcept;

  // True when a process appeared since the previous poll. A list that cannot be taken reports
  // nothing and keeps the previous list for the next poll.
  bool Poll() noexcept;

 private:
  using ProcessList = std::set<std::wstring>;
  static bool TakeList(ProcessList& list) noexcept;

  ProcessList FKnown;
};

}  // namespace dw::notifier
