// The unnamed stop signal of each service; see ServiceStopSignal.h.
#include "ServiceStopSignal.h"

#include <map>
#include <mutex>

#include "Handle.h"

namespace dw::service {
namespace {

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

}  // namespace

HANDLE ServiceStopSignal(const std::wstring& serviceName) try {
  static std::mutex lock;
  static std::map<std::wstring, ScopedHandle, NoCase> signals;
  const std::lock_guard guard(lock);
  ScopedHandle& signal = signals[serviceName];
  if (!signal) signal.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return signal.Get();
} catch (...) {
  return nullptr;
}

}  // namespace dw::service
