// Forwarded calls pass every argument and result as a whole machine word: texts placed high in a
// 64-bit address space (above 4 GiB where the system gives such memory) reach the export and come
// back unchanged, and 32-bit integers keep their value and sign.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "commands/StdcallInvoke.h"

namespace {

struct Seen {
  const wchar_t* first = nullptr;
  int32_t number = 0;
  const wchar_t* second = nullptr;
};
Seen seen;

const wchar_t* WINAPI TakeTwoTextsAndANumber(const wchar_t* first, int32_t number, const wchar_t* second) {
  seen = {first, number, second};
  return second;
}

int32_t WINAPI Negate(int32_t value) { return -value; }

// Memory from the top of the address space, where a 64-bit process has it above 4 GiB.
class HighText {
 public:
  explicit HighText(const wchar_t* text)
      : memory_(static_cast<wchar_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE))) {
    if (memory_ != nullptr) lstrcpynW(memory_, text, 2048);
  }
  ~HighText() {
    if (memory_ != nullptr) VirtualFree(memory_, 0, MEM_RELEASE);
  }
  HighText(const HighText&) = delete;
  HighText& operator=(const HighText&) = delete;
  const wchar_t* Get() const { return memory_; }

 private:
  wchar_t* memory_;
};

TEST(StdcallInvoke, PointersAndIntegersArriveAndReturnWhole) {
  const HighText first(L"first");
  const HighText second(L"second");
  ASSERT_NE(nullptr, first.Get());
  ASSERT_NE(nullptr, second.Get());
  if (sizeof(void*) == 8) {
    EXPECT_GT(reinterpret_cast<uintptr_t>(second.Get()), 0xFFFFFFFFull) << "no memory above 4 GiB to test with";
  }
  const std::vector<uintptr_t> arguments{reinterpret_cast<uintptr_t>(first.Get()), static_cast<uint32_t>(-7),
                                         reinterpret_cast<uintptr_t>(second.Get())};
  const uintptr_t result =
      dw::service::InvokeStdcall(reinterpret_cast<void*>(&TakeTwoTextsAndANumber), arguments);
  EXPECT_EQ(first.Get(), seen.first);
  EXPECT_EQ(-7, seen.number);
  EXPECT_EQ(second.Get(), seen.second);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second.Get()), result);

  const uintptr_t negated = dw::service::InvokeStdcall(reinterpret_cast<void*>(&Negate), {static_cast<uint32_t>(5)});
  EXPECT_EQ(-5, static_cast<int32_t>(static_cast<uint32_t>(negated)));
}

}  // namespace
