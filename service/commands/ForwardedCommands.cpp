// Commands that call one export of a loaded library; see ForwardedCommands.h.
#include "ForwardedCommands.h"

#include <windows.h>

#include "EngineApi.h"
#include "StdcallInvoke.h"
#include "Values.h"
#include "libraries/LibraryHub.h"
#include "pipes/ClientIdentity.h"

namespace dw::service {
namespace {

std::wstring NameReply(bool detected, const char* buffer) {
  if (!detected) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, buffer, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring name(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, buffer, -1, name.data(), length);
  name.resize(static_cast<size_t>(length) - 1);
  return name;
}

// The text, given back to the library that made it when `release` names its release function.
template <typename Release>
std::wstring TextReply(const PinnedExport& pinned, uintptr_t result, const char* release) {
  auto* text = reinterpret_cast<wchar_t*>(result);
  std::wstring reply = text ? std::wstring(text) : std::wstring();
  if (text && release) {
    if (const auto free = pinned.Sibling<Release>(release)) free(text);
  }
  return reply;
}

// The client's own engine settings for the length of one call, so that what it sets reads and
// scans as its own and changes no other client's. Libraries without settings profiles are called as
// they are.
class TSettingsProfileScope {
 public:
  TSettingsProfileScope(const PinnedExport& pinned, uint32_t profile)
      : select_(pinned.Sibling<engine::SelectSettingsProfileFn>("SelectSettingsProfile")) {
    if (select_) select_(profile);
  }
  ~TSettingsProfileScope() {
    if (select_) select_(0);
  }
  TSettingsProfileScope(const TSettingsProfileScope&) = delete;
  TSettingsProfileScope& operator=(const TSettingsProfileScope&) = delete;

 private:
  engine::SelectSettingsProfileFn select_;
};

}  // namespace

std::wstring RunForwardedCommand(const Forwarded& command, const TCommandContext& context, const Arguments& arguments) {
  // Arguments are converted first: a malformed one ends the client whether or not the export is there.
  std::vector<uintptr_t> values;
  char name[256] = {};
  size_t position = 0;
  for (const char* kind = command.Arguments; *kind; ++kind) {
    switch (*kind) {
      case 'T': values.push_back(reinterpret_cast<uintptr_t>(Argument(arguments, ++position).c_str())); break;
      case 'I': values.push_back(static_cast<uint32_t>(ParseInteger(Argument(arguments, ++position)))); break;
      case 'B': values.push_back(ParseBoolean(Argument(arguments, ++position)) ? 1u : 0u); break;
      case 'S': values.push_back(ParseBoolean(Argument(arguments, ++position)) ? 0xFFFFFFFFu : 0u); break;
      case 'N': values.push_back(reinterpret_cast<uintptr_t>(name)); break;
    }
  }
  const PinnedExport pinned = PinExport(command.Export);
  if (!pinned) return std::wstring();
  uintptr_t result = 0;
  {
    const TClientIdentity client(context.Connection->ControlHandle());
    if (!client.Acting() || (command.Who == Access::Administrator && !client.IsAdministrator())) return std::wstring();
    const TSettingsProfileScope profile(pinned, context.SettingsProfile);
    result = InvokeStdcall(pinned.Function(), values);
  }
  // Integer results live in the low 32 bits of the word; whatever is above them is not the export's.
  const auto low = static_cast<uint32_t>(result);
  switch (command.Form) {
    case Reply::Signed: return SignedReply(static_cast<int32_t>(low));
    case Reply::Unsigned: return UnsignedReply(low);
    case Reply::Bool: return BoolReply((low & 0xFF) != 0);
    case Reply::Text: return TextReply<void (*)(void*)>(pinned, result, nullptr);
    case Reply::QuarantineText: return TextReply<quarantine::FreeMemQuarantineFn>(pinned, result, "FreeMemQuarantine");
    case Reply::UpdateText: return TextReply<update::FreeMemUpdateFn>(pinned, result, "FreeMemUpdate");
    case Reply::Name: return NameReply((low & 0xFF) != 0, name);
    case Reply::Empty: return std::wstring();
  }
  return std::wstring();
}

}  // namespace dw::service
