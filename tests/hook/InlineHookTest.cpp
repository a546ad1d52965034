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

// A page of executable memory holding code the test writes: anywhere, or at the first free
// allocation granule at or above a given address.
class CodePage {
 public:
  CodePage() : base_(static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE))) {}
  explicit CodePage(uintptr_t atOrAbove) {
    constexpr uintptr_t kGranule = 64 * 1024;
    for (uintptr_t at = (atOrAbove + kGranule - 1) & ~(kGranule - 1); base_ == nullptr && at < atOrAbove + (256u << 20);
         at += kGranule) {
      base_ = static_cast<uint8_t*>(
          VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    }
  }
  ~CodePage() { VirtualFree(base_, 0, MEM_RELEASE); }
  uintptr_t Address() const { return reinterpret_cast<uintptr_t>(base_); }
  uint8_t* Put(size_t offset, const std::vector<uint8_t>& bytes) {
    memcpy(base_ + offset, bytes.data(), bytes.size());
    return base_ + offset;
  }
  uint8_t* At(size_t offset) const { return base_ + offset; }

 private:
  uint8_t* base_ = nullptr;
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
  // A prologue of several short instructions, so a thread can stop between them (mov eax, eax: only
  // a scratch register changes in either build).
  uint8_t* function = page.Put(0, {0x90, 0x90, 0x8B, 0xC0, 0x90, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});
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

// Pass-through detours for hooking real functions safely: each is "jmp [slot]", and the slot is the
// hook's `original`, so a call from any thread lands in the trampoline and runs the function.
class PassThroughDetours {
 public:
  void* Detour(size_t i) {
    uint8_t* stub = page_.At(i * 8);
    stub[0] = 0xFF;
    stub[1] = 0x25;
#if defined(_M_X64) || defined(__x86_64__)
    const int32_t operand = static_cast<int32_t>(reinterpret_cast<uint8_t*>(Slot(i)) - (stub + 6));  // rip-relative
#else
    const auto operand = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Slot(i)));  // absolute
#endif
    memcpy(stub + 2, &operand, 4);
    return stub;
  }
  void** Slot(size_t i) { return reinterpret_cast<void**>(page_.At(2048)) + i; }

 private:
  CodePage page_;
};

TEST(HookSet, HooksTheProloguesOfTheWatchedFunctions) {
  struct Export {
    const wchar_t* module;
    const char* name;
  };
  const Export exports[] = {
      {L"ntdll.dll", "NtWriteFile"},           {L"ntdll.dll", "NtClose"},
      {L"ntdll.dll", "NtSetInformationFile"},  {L"ntdll.dll", "NtOpenProcess"},
      {L"ntdll.dll", "NtSetValueKey"},         {L"ntdll.dll", "NtDeleteValueKey"},
      {L"ntdll.dll", "LdrLoadDll"},            {L"kernel32.dll", "CreateProcessInternalW"},
      {L"kernel32.dll", "WriteProcessMemory"}, {L"kernel32.dll", "OpenProcess"},
      {L"kernel32.dll", "GetProcessVersion"},  {L"kernelbase.dll", "CreateProcessInternalW"},
      {L"advapi32.dll", "CreateServiceW"},     {L"advapi32.dll", "CreateServiceA"},
      {L"ws2_32.dll", "connect"},              {L"ws2_32.dll", "listen"},
      {L"user32.dll", "SendMessageW"},         {L"user32.dll", "SendMessageA"},
      {L"user32.dll", "PostMessageW"},         {L"user32.dll", "PostMessageA"},
      {L"user32.dll", "SendInput"},            {L"user32.dll", "mouse_event"},
      {L"user32.dll", "keybd_event"},          {L"shell32.dll", "Shell_NotifyIconW"},
      {L"shell32.dll", "Shell_NotifyIconA"},   {L"rasapi32.dll", "RasDialW"},
      {L"rasapi32.dll", "RasDialA"},           {L"capi2032.dll", "CAPI_PUT_MESSAGE"},
      // the routes into another process, refused into the suite's programs
      {L"ntdll.dll", "NtWriteVirtualMemory"},  {L"ntdll.dll", "NtCreateThreadEx"},
      {L"ntdll.dll", "NtCreateThread"},        {L"ntdll.dll", "NtQueueApcThread"},
      {L"ntdll.dll", "NtSetContextThread"},    {L"ntdll.dll", "NtSetInformationThread"},
      {L"ntdll.dll", "NtMapViewOfSection"},    {L"ntdll.dll", "NtMapViewOfSectionEx"},
      {L"ntdll.dll", "NtDuplicateObject"},     {L"kernel32.dll", "CreateRemoteThread"},
      {L"kernel32.dll", "QueueUserAPC"},       {L"kernel32.dll", "DuplicateHandle"},
      {L"kernel32.dll", "CreateProcessW"},     {L"kernel32.dll", "CreateProcessA"},
      {L"kernel32.dll", "CreateProcessAsUserW"}, {L"kernel32.dll", "CreateProcessAsUserA"},
      {L"kernelbase.dll", "CreateRemoteThread"}, {L"kernelbase.dll", "QueueUserAPC"},
      {L"kernelbase.dll", "DuplicateHandle"},  {L"kernelbase.dll", "CreateProcessW"},
      {L"kernelbase.dll", "CreateProcessA"},   {L"kernelbase.dll", "CreateProcessAsUserW"},
      {L"kernelbase.dll", "CreateProcessAsUserA"},
  };
  PassThroughDetours detours;
  std::vector<HookRequest> requests;
  std::vector<std::vector<uint8_t>> before;
  for (const auto& e : exports) {
    const HMODULE module = LoadLibraryW(e.module);
    ASSERT_NE(nullptr, module) << e.name;
    auto* target = reinterpret_cast<uint8_t*>(GetProcAddress(module, e.name));
    ASSERT_NE(nullptr, target) << e.name;
    bool seen = false;  // an export forwarded to another one in the list is patched once
    for (const auto& r : requests) seen = seen || r.target == target;
    if (seen) continue;
    const size_t i = requests.size();
    requests.push_back(HookRequest{target, detours.Detour(i), detours.Slot(i)});
    before.emplace_back(target, target + 16);
  }
  HookSet hooks;
  size_t failed = 99;
  ASSERT_EQ(HookStatus::Ok, hooks.Install(requests.data(), requests.size(), &failed))
      << "failed at " << failed;
  for (const auto& r : requests) EXPECT_EQ(0xE9, *static_cast<uint8_t*>(r.target));

  // A call through a hooked function with a relocated call in its displaced bytes (64-bit PostMessageW).
  ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 7, 0));
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(7u, message.wParam);

  hooks.Uninstall();
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto* target = static_cast<const uint8_t*>(requests[i].target);
    EXPECT_EQ(before[i], std::vector<uint8_t>(target, target + 16));
  }
}

#if defined(_M_X64) || defined(__x86_64__)

using Int64Function = int64_t (*)();

// The address a rel32 at `rel32` names, for an instruction ending at `next`.
int64_t TargetOf(const uint8_t* next, const uint8_t* rel32) {
  return reinterpret_cast<intptr_t>(next) + Rel32At(rel32);
}

TEST(BuildTrampoline, KeepsRipRelativeOperandsOnTheSameAddress) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t at;             // the RIP-relative instruction's offset
    size_t length;         // its length
    size_t displacement;   // where its disp32 sits
    size_t patchLength;
  };
  const Case cases[] = {
      {{0x48, 0x8B, 0x05, 0x53, 0x3F, 0x00, 0x00}, 0, 7, 3, 7},        // mov rax, [rip+x]
      {{0x4C, 0x8D, 0x25, 0xD5, 0x4B, 0x03, 0x00}, 0, 7, 3, 7},        // lea r12, [rip+x]
      {{0x83, 0x3D, 0x92, 0xA7, 0x05, 0x00, 0x00}, 0, 7, 2, 7},        // cmp dword [rip+x], 0
      {{0xFF, 0x25, 0x7A, 0x1E, 0x03, 0x00}, 0, 6, 2, 6},              // jmp [rip+x]
      {{0xFF, 0x15, 0x00, 0xF0, 0xFF, 0xFF}, 0, 6, 2, 6},              // call [rip-0x1000]
      {{0x48, 0x83, 0xEC, 0x28, 0x48, 0x8D, 0x0D, 0xF0, 0xFF, 0xFF, 0xFF}, 4, 7, 3, 11},  // after sub rsp
  };
  CodePage page;
  for (const auto& c : cases) {
    std::vector<uint8_t> code = c.bytes;
    code.insert(code.end(), 8, 0x90);
    const uint8_t* source = page.Put(0, code);
    uint8_t* out = page.At(1024 + 3);  // the copy moves by an odd distance
    TrampolineLayout layout;
    ASSERT_EQ(HookStatus::Ok, BuildTrampoline(source, out, layout)) << std::hex << int(c.bytes[c.at]);
    ASSERT_EQ(c.patchLength, layout.patchLength);
    ASSERT_EQ(c.patchLength, layout.codeLength);
    const size_t rel = c.at + c.displacement;
    EXPECT_EQ(TargetOf(source + c.at + c.length, source + rel), TargetOf(out + c.at + c.length, out + rel));
    EXPECT_NE(Rel32At(source + rel), Rel32At(out + rel));
    // every other byte is copied as it was
    EXPECT_EQ(std::vector<uint8_t>(source, source + rel), std::vector<uint8_t>(out, out + rel));
    EXPECT_EQ(std::vector<uint8_t>(source + rel + 4, source + c.patchLength),
              std::vector<uint8_t>(out + rel + 4, out + c.patchLength));
    const uint8_t* jumpBack = out + c.patchLength;
    EXPECT_EQ(0xE9, jumpBack[0]);
    EXPECT_EQ(reinterpret_cast<intptr_t>(source + c.patchLength), TargetOf(jumpBack + 5, jumpBack + 1));
  }
}

TEST(BuildTrampoline, RefusesOperandsOutOfReachOfTheTrampoline) {
  // The code at 1 GiB or more, its trampoline 1.5 GiB above it: an operand 1 GiB below the code is
  // in reach of the code but not of the copy.
  CodePage code(uintptr_t{1} << 30);
  ASSERT_NE(0u, code.Address());
  CodePage distant(code.Address() + (uintptr_t{3} << 29));
  ASSERT_NE(0u, distant.Address());
  const uint8_t kDown[] = {0x00, 0x00, 0x00, 0xC0};  // -1 GiB
  const uint8_t kUp[] = {0x00, 0x00, 0x00, 0x04};    // +64 MiB
  struct Case {
    std::vector<uint8_t> opcode;  // the bytes before the rel32
    const uint8_t* rel32;
    HookStatus expected;
  };
  const Case cases[] = {
      {{0x48, 0x8B, 0x05}, kDown, HookStatus::CannotRelocate},  // mov rax, [rip+x]
      {{0xE8}, kDown, HookStatus::CannotRelocate},              // call
      {{0x0F, 0x84}, kDown, HookStatus::CannotRelocate},        // je
      {{0x48, 0x8B, 0x05}, kUp, HookStatus::Ok},                // the same forms in reach
      {{0xE8}, kUp, HookStatus::Ok},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.opcode;
    bytes.insert(bytes.end(), c.rel32, c.rel32 + 4);
    bytes.insert(bytes.end(), 8, 0x90);
    TrampolineLayout layout;
    EXPECT_EQ(c.expected, BuildTrampoline(code.Put(0, bytes), distant.At(0), layout)) << std::hex << int(c.opcode[0]);
  }
}

TEST(HookSet, RelaysToAFarDetourAndRunsRipRelativeCodeInANearTrampoline) {
  CodePage page;
  // mov rax, [rip+0x1F9] (the value at offset 0x200); ret
  uint8_t* function = page.Put(0, {0x48, 0x8B, 0x05, 0xF9, 0x01, 0x00, 0x00, 0xC3});
  const int64_t value = 0x123456789A;
  memcpy(page.At(0x200), &value, sizeof(value));
  // The detour more than 4 GiB away: mov eax, 7; ret
  CodePage distant(page.Address() + (uintptr_t{5} << 30));
  ASSERT_NE(0u, distant.Address());
  uint8_t* detour = distant.Put(0, {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3});
  const auto call = reinterpret_cast<Int64Function>(function);
  const std::vector<uint8_t> before(function, function + 8);

  HookSet hooks;
  Int64Function original = nullptr;
  HookRequest request{function, detour, reinterpret_cast<void**>(&original)};
  ASSERT_EQ(HookStatus::Ok, hooks.Install(&request, 1));
  ASSERT_EQ(0xE9, function[0]);
  const uint8_t* relay = function + 5 + Rel32At(function + 1);
  const uint8_t kJumpThroughNextQword[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(relay, kJumpThroughNextQword, sizeof(kJumpThroughNextQword)));
  uint64_t relayTarget = 0;
  memcpy(&relayTarget, relay + 6, 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(detour), relayTarget);
  EXPECT_EQ(7, call());
  EXPECT_EQ(value, original());  // the copied mov still reads the value next to the function
  const int64_t trampolineDistance = reinterpret_cast<intptr_t>(original) - reinterpret_cast<intptr_t>(function);
  EXPECT_LT(trampolineDistance < 0 ? -trampolineDistance : trampolineDistance, int64_t{1} << 31);

  hooks.Uninstall();
  EXPECT_EQ(before, std::vector<uint8_t>(function, function + 8));
  EXPECT_EQ(value, call());
}

#endif

}  // namespace
