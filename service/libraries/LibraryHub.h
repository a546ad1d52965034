// The libraries the service loads for its clients, and the process-wide slots of their exports.
//
// Each client loads a library once (commands 61, 62, 63, 102) and releases it when its handler
// ends. A slot names an export of whichever loaded library filled it last. A call pins the
// slot's library for its duration, and the last release of a library empties the slots that
// point into it (or fills them again from another loaded library that has the same export), so
// no call ever runs into a library that has gone.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "BindProc.h"

namespace dw::service {

enum class Library { Engine, Update, Core, Quarantine };

// A slot's function with its library held until this object goes.
class PinnedExport {
 public:
  PinnedExport() = default;
  PinnedExport(void* function, HMODULE module) : function_(function), module_(module) {}
  ~PinnedExport();
  PinnedExport(PinnedExport&& other) noexcept;
  PinnedExport& operator=(PinnedExport&&) = delete;
  PinnedExport(const PinnedExport&) = delete;

  explicit operator bool() const { return function_ != nullptr; }
  void* Function() const { return function_; }
  // Another export of the same library (null when it lacks it).
  template <typename Function>
  Function Sibling(const char* name) const {
    return BindProc<Function>(module_, name);
  }

 private:
  void* function_ = nullptr;
  HMODULE module_ = nullptr;
};

// A pinned slot called as the function type of its row in a library's public export list.
template <typename Function>
class PinnedFunction {
 public:
  explicit PinnedFunction(PinnedExport pinned) : pinned_(std::move(pinned)) {}
  explicit operator bool() const { return static_cast<bool>(pinned_); }
  template <typename... Args>
  auto operator()(Args... args) const {
    return reinterpret_cast<Function>(pinned_.Function())(args...);
  }
  const PinnedExport& Pinned() const { return pinned_; }

 private:
  PinnedExport pinned_;
};

// The one slot no library fills: the update library of this suite has no such export. The protocol
// keeps its command, which finds the slot empty and so replies with the empty text.
inline constexpr std::string_view kSlotNoLibraryFills = "SetUsedLibrary";

// Loads and fills; null when the library cannot be loaded.
HMODULE LoadLibraryForClient(Library library);
void ReleaseLibraryForClient(Library library, HMODULE module);
PinnedExport PinExport(const std::string& name);

// The slot of export `name` typed by its row in the public list of `library` (core, engine,
// quarantine, update): DW_PIN_EXPORT(core, StartIDS)().
#define DW_PIN_EXPORT(library, name) \
  ::dw::service::PinnedFunction<::dw::library::name##Fn>(::dw::service::PinExport(#name))

// The libraries one client loaded; released when the client's handler ends.
class TClientLibraries {
 public:
  ~TClientLibraries();
  // True when this call loaded it; false when the client had it already or it failed to load.
  bool Load(Library library);
  bool Has(Library library) const { return modules_[static_cast<size_t>(library)] != nullptr; }

 private:
  std::array<HMODULE, 4> modules_{};
  std::array<bool, 4> asked_{};
};

}  // namespace dw::service
