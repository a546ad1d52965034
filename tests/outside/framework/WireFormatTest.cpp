// vtframe.dll's wire format: request parts, reply forms, the service's messages and the client
// name, checked on the units themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientName.h"
#include "HandlerSlots.h"
#include "RequestFraming.h"
#include "ServiceMessage.h"
#include "WireValues.h"

namespace dw::framework {
namespace {

// Builds the expected strings unit by unit and compares them with what the framing, parsing and
// answering functions return. The tests follow a request going out, a reply and a service message
// coming in, and then the step from a parsed message to a registered callback and its answer.
// Units and Message build the input, since codes and indexes are often unprintable. Shared state
// appears only in the AnswerServiceMessage test, which uses the handler slots and gSeen and must
// leave the slots empty.
std::wstring Units(std::initializer_list<wchar_t> units) { return std::wstring(units); }

TEST(RequestPartsTest, EachArgumentIsOneMessageWithCodeIndexAndCount) {
  const auto parts = RequestParts(Command::WriteBinary, {L"key", L"", L"data"});
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  // The header is the command code (2 here), the part's index counted from 1, and the number of
  // parts, so the first message is 2, 1, 3, k, e, y.
  EXPECT_EQ((*parts)[0], Units({2, 1, 3}) + L"key");
  // An empty argument still gets its own header-only part. Dropping it would shift the later
  // arguments and make the count wrong.
  EXPECT_EQ((*parts)[1], Units({2, 2, 3}));
  EXPECT_EQ((*parts)[2], Units({2, 3, 3}) + L"data");
}

TEST(RequestPartsTest, NoArgumentsIsOneEmptyPartAndCodesAboveAsciiUseTheCodePage) {
  const auto parts = RequestParts(Command::ScanFileExW, {});
  ASSERT_TRUE(parts);
  // A command without arguments must still produce a message, numbered 1 of 1, or nothing would be
  // sent.
  ASSERT_EQ(parts->size(), 1u);
  ASSERT_EQ((*parts)[0].size(), 3u);
  // 176 lies above ASCII, so its unit may be a different number. The test converts it back instead
  // of comparing it with 176.
  EXPECT_EQ(ByteFromUnit((*parts)[0][0]), 176);
  EXPECT_EQ((*parts)[0].substr(1), Units({1, 1}));
}

TEST(RequestPartsTest, AnArgumentThatDoesNotFitOneMessageStopsTheWholeRequest) {
  // The longest argument that still fits: the header takes kPartHeaderUnits, so header and text
  // together come to exactly kMaxMessageUnits.
  const std::wstring fits(kMaxMessageUnits - kPartHeaderUnits, L'x');
  const auto accepted = RequestParts(Command::WriteBinary, {L"k", L"n", fits});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->back().size(), kMaxMessageUnits);
  // One unit too many in the third argument refuses the first two as well, so a caller never gets
  // half a request to send.
  EXPECT_FALSE(RequestParts(Command::WriteBinary, {L"k", L"n", fits + L"x"}));
}

TEST(WireValuesTest, EveryByteSurvivesTheCodePageRoundTrip) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256. Zero is
  // not part of this check.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(ByteFromUnit(UnitFromByte(static_cast<uint8_t>(byte))), byte) << byte;
  }
}

TEST(WireValuesTest, RepliesAreReadStrictly) {
  // An empty optional means the reply must be refused, which a caller can tell apart from a valid
  // 0 or false.
  struct Case {
    const wchar_t* reply;
    std::optional<int32_t> asSigned;
    std::optional<uint32_t> asUnsigned;
    std::optional<bool> asBoolean;
  };
  // The rows sit on the range edges. 4294967295 is too large for int32_t but fits uint32_t, and -1
  // is the reverse; as a boolean both are true, because either reading will do and anything but 0
  // counts.
  const Case cases[] = {
      {L"0", 0, 0u, false},
      {L"-1", -1, std::nullopt, true},
      {L"4294967295", std::nullopt, 4294967295u, true},
      {L"2147483647", 2147483647, 2147483647u, true},
      {L"-2147483648", INT32_MIN, std::nullopt, true},
      {L"", std::nullopt, std::nullopt, std::nullopt},
      {L"12a", std::nullopt, std::nullopt, std::nullopt},
      {L" 1", std::nullopt, std::nullopt, std::nullopt},
      {L"-", std::nullopt, std::nullopt, std::nullopt},
      {L"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Prints the reply's length on failure as a hint to the row; some rows share a length.
    EXPECT_EQ(SignedReply(c.reply), c.asSigned) << std::wstring(c.reply).size();
    EXPECT_EQ(UnsignedReply(c.reply), c.asUnsigned);
    EXPECT_EQ(BooleanReply(c.reply), c.asBoolean);
  }
  // True is written as -1, although other non-zero numbers are read back as true too.
  EXPECT_EQ(BooleanText(true), L"-1");
  EXPECT_EQ(BooleanText(false), L"0");
}

std::wstring Message(uint8_t code, const std::wstring& body) { return std::wstring(1, UnitFromByte(code)) + body; }

TEST(ServiceMessageTest, WellFormedMessagesOfEveryCode) {
  // In codes 1, 2 and 11 the type and kind travel as one code page unit each, while codes 22 and
  // 23 carry their numbers as decimal digits.
  const wchar_t type = UnitFromByte(20);
  const wchar_t kind = UnitFromByte(3);

  auto engine = ParseServiceMessage(Message(1, std::wstring(1, type) + L"0.5000|"));
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->code, ServiceMessageCode::EngineMessage);
  EXPECT_EQ(engine->type, 20);
  EXPECT_EQ(engine->text, L"0.5000");

  // The object ends at its first bar and the kind is the unit before the last one, so whatever
  // lies between them is the name.
  auto infection = ParseServiceMessage(
      Message(2, std::wstring(1, UnitFromByte(0)) + L"|C:\\a\\d.exe|Heuristic.Dialer|CAPI|" + kind + L"|"));
  ASSERT_TRUE(infection);
  EXPECT_EQ(infection->code, ServiceMessageCode::EngineInfection);
  EXPECT_EQ(infection->type, 0);
  EXPECT_EQ(infection->text, L"C:\\a\\d.exe");
  EXPECT_EQ(infection->name, L"Heuristic.Dialer|CAPI");  // a bar in the name stays in the name
  EXPECT_EQ(infection->kind, 3);

  auto update = ParseServiceMessage(Message(11, std::wstring(1, UnitFromByte(4)) + L"|1024"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->type, 4);
  EXPECT_EQ(update->text, L"1024");

  auto start = ParseServiceMessage(Message(21, L"|C:\\x\\y.exe"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->code, ServiceMessageCode::ProgramStart);
  EXPECT_EQ(start->text, L"C:\\x\\y.exe");

  // 4294967295 is the largest 32-bit value, so the process id must be read as unsigned.
  auto behavior = ParseServiceMessage(Message(22, L"|254|4294967295"));
  ASSERT_TRUE(behavior);
  EXPECT_EQ(behavior->type, 254);
  EXPECT_EQ(behavior->processId, 4294967295u);

  auto files = ParseServiceMessage(Message(23, L"|3|C:\\w\\f.txt"));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->type, 3);
  EXPECT_EQ(files->text, L"C:\\w\\f.txt");

  auto close = ParseServiceMessage(Message(27, L"|1|"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, ServiceMessageCode::Close);
}

TEST(ServiceMessageTest, MalformedMessagesAreRefused) {
  const std::wstring refused[] = {
      L"",
      Message(1, L"x"),                     // no final bar
      Message(2, L"t|object-only|"),        // no kind
      Message(11, L"t"),                    // no bar after the code
      Message(21, L"C:\\no-bar.exe"),       //
      Message(22, L"|256|10"),              // behaviour id beyond a byte
      Message(22, L"|1|-5"),                // negative process id
      Message(22, L"|1|10|"),               // trailing field
      Message(22, L"|1"),                   // no process id
      Message(22, L"|x|10"),                //
      Message(23, L"|3"),                   // no path
      Message(99, L"|1|"),                  // unknown code
  };
  for (const auto& units : refused) EXPECT_FALSE(ParseServiceMessage(units)) << units.size();
}

// Registered callbacks get the message's fields; unregistered or unreadable ones get the documented
// answers.
struct Seen {
  // Counts both callbacks together, so a message answered without asking anybody leaves the number
  // unchanged.
  int calls = 0;
  uint8_t type = 0;
  DWORD processId = 0;
  std::wstring text;
  std::wstring name;
  uint8_t kind = 0;
} gSeen;

int32_t WINAPI OnBehavior(BYTE event, DWORD processId, int32_t, int32_t) {
  ++gSeen.calls;
  gSeen.type = event;
  gSeen.processId = processId;
  return 0x1FF;  // only the low byte is an answer code; the whole value goes back
}
int32_t WINAPI OnInfection(uint8_t type, const wchar_t* object, const wchar_t* name, uint8_t kind) {
  ++gSeen.calls;
  gSeen.type = type;
  // Assigning to a std::wstring copies the text, so it can be checked after the call has returned.
  gSeen.text = object;
  gSeen.name = name;
  gSeen.kind = kind;
  return 7;
}

TEST(AnswerServiceMessageTest, CallbacksAnswerWhenRegisteredAndDefaultsOtherwise) {
  // Empties the slots first, so that the default answers are reached whatever ran before.
  SetBehaviorSlot(nullptr);
  SetInfectionHandlerSlot(nullptr);
  EXPECT_EQ(AnswerServiceMessage(Message(22, L"|1|42")).text, L"1");
  EXPECT_EQ(AnswerServiceMessage(Message(21, L"|C:\\p.exe")).text, L"1");
  // With no handler an infection is answered 0, while the behaviour, program start and code 23
  // messages get 1.
  EXPECT_EQ(AnswerServiceMessage(Message(2, L"t|o|n|k|")).text, L"0");
  EXPECT_EQ(AnswerServiceMessage(Message(23, L"|1|C:\\f")).text, L"1");

  gSeen = {};
  SetBehaviorSlot(&OnBehavior);
  SetInfectionHandlerSlot(&OnInfection);
  // 0x1FF is 511: the callback's value goes back whole as decimal text, not cut to its low byte,
  // 255.
  EXPECT_EQ(AnswerServiceMessage(Message(22, L"|1|42")).text, L"511");
  EXPECT_EQ(gSeen.type, 1);
  EXPECT_EQ(gSeen.processId, 42u);
  EXPECT_EQ(AnswerServiceMessage(Message(2, std::wstring(1, UnitFromByte(2)) + L"|[12] C:\\d.exe|Name|" +
                                                UnitFromByte(10) + L"|"))
                .text,
            L"7");
  EXPECT_EQ(gSeen.text, L"[12] C:\\d.exe");
  EXPECT_EQ(gSeen.name, L"Name");
  EXPECT_EQ(gSeen.kind, 10);
  EXPECT_EQ(gSeen.calls, 2);

  // An interception question that cannot be read is denied without asking anybody.
  EXPECT_EQ(AnswerServiceMessage(Message(22, L"|1|")).text, L"0");
  EXPECT_EQ(gSeen.calls, 2);
  const ServiceAnswer close = AnswerServiceMessage(Message(27, L"|1|"));
  EXPECT_TRUE(close.close);
  // The slots outlive this test, so the callbacks are taken out again.
  SetBehaviorSlot(nullptr);
  SetInfectionHandlerSlot(nullptr);
}

TEST(ClientNameTest, ThreePartsAndOnlyAGuardCarriesTheMonitorMarker) {
  EXPECT_EQ(ClientName(L"vtdialward", L"alice", 12, false), L"vtdialward@alice@12");
  EXPECT_EQ(ClientName(L"vtdwsentry", L"alice", 12, true), L"vtdwsentry@alice@12_MONITOR");
  // Outside text cannot add a part, a role suffix or the guard's marker.
  const std::wstring forged = ClientName(L"a@b_CONTROL", L"x_MONITOR@y", 7, false);
  // Both @ and _ in outside text turn into -, which leaves exactly two separators and no
  // underscore to start a suffix.
  EXPECT_EQ(forged, L"a-b-CONTROL@x-MONITOR-y@7");
  EXPECT_EQ(forged.find(kMonitorMarker), std::wstring::npos);
  // An empty part becomes -, so the name keeps its three parts.
  EXPECT_EQ(ClientName(L"", L"", 1, false), L"-@-@1");
}

}  // namespace
}  // namespace dw::framework
