// Inline hooks on generated code and on a real ntdll function, including threads running through them.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "InlineHook.h"
#include "X86Length.h"

namespace {

using dw::hook::BuildTrampoline;
using dw::hook::HookRequest;
using dw::hook::HookSet;
using dw::hook::HookStatus;
using dw::hook::TrampolineLayout;

// A page of executable memory holding code the test writes.
class CodePage {
 public:
  CodePage() : base_(static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE))) {}
  ~CodePage() { VirtualFree(base_, 0, MEM_RELEASE); }
  uint8_t* Put(size_t offset, const std::vector<uint8_t>& bytes) {
    memcpy(base_ + offset, bytes.data(), bytes.size());
    return base_ + offset;
  }
  uint8_t* At(size_t offset) const { return base_ + offset; }

 private:
  uint8_t* base_;
};

int32_t Rel32At(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

using IntFunction = int(__cdecl*)();
IntFunction g_original = nullptr;
int __cdecl AddOneDetour() { return g_original() + 1; }

TEST(BuildTrampoline, WidensShortBranchesAndKeepsTheirTargets) {
  CodePage page;
  // jne +0x20; call +0x100; nop ...
  uint8_t* code = page.Put(0, {0x75, 0x20, 0xE8, 0x00, 0x01, 0x00, 0x00, 0x90, 0x90, 0x90});
  uint8_t* out = page.At(1024);
  TrampolineLayout layout;
  ASSERT_EQ(HookStatus::Ok, BuildTrampoline(code, out, layout));
  EXPECT_EQ(7u, layout.patchLength);
  EXPECT_EQ(2u, layout.instructionCount);

  // 0F 85 rel32 to the same place the jne went.
  EXPECT_EQ(0x0F, out[0]);
  EXPECT_EQ(0x85, out[1]);
  EXPECT_EQ(code + 2 + 0x20, out + 6 + Rel32At(out + 2));
  // call keeps its absolute target.
  EXPECT_EQ(0xE8, out[6]);
  EXPECT_EQ(code + 7 + 0x100, out + 11 + Rel32At(out + 7));
  // then back to the first byte after the patch
  EXPECT_EQ(0xE9, out[11]);
  EXPECT_EQ(code + 7, out + 16 + Rel32At(out + 12));
  EXPECT_EQ(11u, layout.codeLength);
}

TEST(BuildTrampoline, RefusesBranchesItCannotMove) {
  CodePage page;
  const std::vector<std::vector<uint8_t>> refused = {
      {0xEB, 0x01, 0xCC, 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3},  // jumps into the bytes being replaced
      {0xE3, 0x10, 0x90, 0x90, 0x90, 0x90},                    // jecxz cannot be widened
      {0x0F, 0xFF, 0x90, 0x90, 0x90, 0x90},                    // undecodable
  };
  for (const auto& bytes : refused) {
    TrampolineLayout layout;
    EXPECT_NE(HookStatus::Ok, BuildTrampoline(page.Put(0, bytes), page.At(1024), layout)) << std::hex << int(bytes[0]);
  }
}

TEST(HookSet, DetourRunsAndOriginalComesBackOnUninstall) {
  CodePage page;
  uint8_t* function = page.Put(0, {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 42; ret
  const std::vector<uint8_t> before(function, function + 6);
  auto call = reinterpret_cast<IntFunction>(function);
  ASSERT_EQ(42, call());
  {
    HookSet hooks;
    HookRequest request{function, reinterpret_cast<void*>(&AddOneDetour), reinterpret_cast<void**>(&g_original)};
    ASSERT_EQ(HookStatus::Ok, hooks.Install(&request, 1));
    EXPECT_EQ(0xE9, function[0]);
    EXPECT_EQ(43, call());
    EXPECT_EQ(42, g_original());
  }  // the set removes its hooks when it ends
  EXPECT_EQ(before, std::vector<uint8_t>(function, function + 6));
  EXPECT_EQ(42, call());
}

TEST(HookSet, InstallsAllOrNothing) {
  CodePage page;
  uint8_t* good = page.Put(0, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  uint8_t* bad = page.Put(64, {0x0F, 0xFF, 0x90, 0x90, 0x90, 0x90});
  void* originals[2] = {};
  HookRequest requests[2] = {{good, reinterpret_cast<void*>(&AddOneDetour), &originals[0]},
                             {bad, reinterpret_cast<void*>(&AddOneDetour), &originals[1]}};
  HookSet hooks;
  size_t failed = 99;
  EXPECT_EQ(HookStatus::NotDecodable, hooks.Install(requests, 2, &failed));
  EXPECT_EQ(1u, failed);
  EXPECT_EQ(0xB8, good[0]);  // untouched
  EXPECT_EQ(0u, hooks.Count());
}

using NtDelayExecutionFn = LONG(NTAPI*)(BOOLEAN, PLARGE_INTEGER);
NtDelayExecutionFn g_trueNtDelayExecution = nullptr;
std::atomic<int> g_delayCalls{0};
LONG NTAPI CountingNtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval) {
  ++g_delayCalls;
  return g_trueNtDelayExecution(alertable, interval);
}

TEST(HookSet, HooksARealSystemCallStub) {
  auto* target = reinterpret_cast<uint8_t*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution"));
  ASSERT_NE(nullptr, target);
  const std::vector<uint8_t> before(target, target + 8);
  HookSet hooks;
  HookRequest request{target, reinterpret_cast<void*>(&CountingNtDelayExecution),
                      reinterpret_cast<void**>(&g_trueNtDelayExecution)};
  ASSERT_EQ(HookStatus::Ok, hooks.Install(&request, 1));
  g_delayCalls = 0;
  Sleep(1);
  SleepEx(0, FALSE);
  EXPECT_GE(g_delayCalls.load(), 2);
  hooks.Uninstall();
  EXPECT_EQ(before, std::vector<uint8_t>(target, target + 8));
  const int afterUninstall = g_delayCalls.load();
  Sleep(1);
  EXPECT_EQ(afterUninstall, g_delayCalls.load());
}

TEST(HookSet, ThreadsCallingThroughRepeatedInstallsNeverSeeHalfPatchedCode) {
  CodePage page;
  // A prologue of several short instructions, so a thread can stop between them.
  uint8_t* function = page.Put(0, {0x90, 0x90, 0x8B, 0xFF, 0x90, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});
  auto call = reinterpret_cast<IntFunction>(function);
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        const int value = call();
        if (value != 42 && value != 43) ++wrong;
        ++calls;
      }
    });
  }
  HookRequest request{function, reinterpret_cast<void*>(&AddOneDetour), reinterpret_cast<void**>(&g_original)};
  for (int round = 0; round < 200; ++round) {
    HookSet hooks;
    ASSERT_EQ(HookStatus::Ok, hooks.Install(&request, 1));
  }
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(42, call());
}

}  // namespace
