// vtframe.dll: taking the service's messages apart; see ServiceMessage.h.
#include "ServiceMessage.h"

#include <limits>

#include "WireValues.h"

namespace dw::framework {
namespace {

// Turns one pipe message into a struct, or into no value if its layout does not fit. The first
// unit selects the code, and the rest goes to the parser for that code, which checks the bars and
// lengths before it cuts out fields. Fields a code does not carry keep their defaults. Texts are
// copied into the struct, so the result does not depend on the caller's buffer.
ServiceMessage Of(ServiceMessageCode code) {
  ServiceMessage message;
  message.code = code;
  return message;
}

// "|" + decimal number in [0, limit], then the rest (which starts at the next "|" or the end).
std::optional<uint32_t> BarNumber(std::wstring_view& rest, uint32_t limit) {
  if (rest.empty() || rest.front() != L'|') return std::nullopt;
  rest.remove_prefix(1);
  const size_t end = rest.find(L'|');
  const std::wstring_view digits = rest.substr(0, end);
  // Integer64 would accept a sign, so it is refused here; the value is then never negative and
  // only the upper limit needs a test.
  if (digits.empty() || digits.front() == L'-' || digits.front() == L'+') return std::nullopt;
  const auto value = Integer64(digits);
  if (!value || *value > limit) return std::nullopt;
  // The next bar stays in place for the following call: "|12|345" yields 12 and leaves "|345".
  rest.remove_prefix(digits.size());
  return static_cast<uint32_t>(*value);
}

// type + text + "|"
std::optional<ServiceMessage> EngineMessage(std::wstring_view body) {
  // Only the last bar is taken off, so the text may hold bars itself or be empty.
  if (body.size() < 2 || body.back() != L'|') return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::EngineMessage);
  message.type = ByteFromUnit(body.front());
  message.text = body.substr(1, body.size() - 2);
  return message;
}

// type + "|" + object + "|" + name + "|" + kind + "|". The object is a path or "[pid] path", which
// holds no bar, so the first bar after it ends it; the name is whatever lies before the kind.
std::optional<ServiceMessage> EngineInfection(std::wstring_view body) {
  // Six units are the least possible, with object and name both empty: "A|||B|". The kind is found
  // by counting from the end, so bars inside the name do no harm.
  if (body.size() < 6 || body[1] != L'|' || body.back() != L'|' || body[body.size() - 3] != L'|') return std::nullopt;
  // Drops two units in front and three behind: "A|C:\x.exe|N|B|" has 15 units and leaves the 10 of
  // "C:\x.exe|N".
  const std::wstring_view middle = body.substr(2, body.size() - 5);
  const size_t split = middle.find(L'|');
  if (split == std::wstring_view::npos) return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::EngineInfection);
  message.type = ByteFromUnit(body.front());
  message.kind = ByteFromUnit(body[body.size() - 2]);
  message.text = middle.substr(0, split);
  message.name = middle.substr(split + 1);
  return message;
}

// update code + "|" + text
std::optional<ServiceMessage> Update(std::wstring_view body) {
  if (body.size() < 2 || body[1] != L'|') return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::Update);
  message.type = ByteFromUnit(body.front());
  message.text = body.substr(2);
  return message;
}

// "|" + path
std::optional<ServiceMessage> ProgramStart(std::wstring_view body) {
  if (body.empty() || body.front() != L'|') return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::ProgramStart);
  message.text = body.substr(1);
  return message;
}

// "|" + behaviour id + "|" + process id
std::optional<ServiceMessage> Behavior(std::wstring_view body) {
  const auto id = BarNumber(body, 0xFF);
  if (!id) return std::nullopt;
  const auto processId = BarNumber(body, std::numeric_limits<uint32_t>::max());
  // Nothing may follow the process id, so "|5|1234" is accepted and "|5|1234|" is not.
  if (!processId || !body.empty()) return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::Behavior);
  message.type = static_cast<uint8_t>(*id);
  message.processId = *processId;
  return message;
}

// "|" + event id + "|" + path
std::optional<ServiceMessage> FilesMonitor(std::wstring_view body) {
  const auto id = BarNumber(body, 0xFF);
  // What BarNumber leaves is either empty or starts with a bar, so this test is enough before the
  // bar is cut off; "|7|" passes with an empty path.
  if (!id || body.empty()) return std::nullopt;
  ServiceMessage message = Of(ServiceMessageCode::FilesMonitor);
  message.type = static_cast<uint8_t>(*id);
  message.text = body.substr(1);
  return message;
}

}  // namespace

std::optional<ServiceMessage> ParseServiceMessage(std::wstring_view units) {
  if (units.empty()) return std::nullopt;
  const std::wstring_view body = units.substr(1);
  switch (static_cast<ServiceMessageCode>(ByteFromUnit(units.front()))) {
    case ServiceMessageCode::EngineMessage:
      return EngineMessage(body);
    case ServiceMessageCode::EngineInfection:
      return EngineInfection(body);
    case ServiceMessageCode::Update:
      return Update(body);
    case ServiceMessageCode::ProgramStart:
      return ProgramStart(body);
    case ServiceMessageCode::Behavior:
      return Behavior(body);
    case ServiceMessageCode::FilesMonitor:
      return FilesMonitor(body);
    case ServiceMessageCode::Close:
      // Whatever follows this code is ignored.
      return Of(ServiceMessageCode::Close);
  }
  return std::nullopt;
}

}  // namespace dw::framework
