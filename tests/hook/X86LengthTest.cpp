// The length decoder on the prologues Wine ships and on instructions compilers emit.
#include <gtest/gtest.h>

#include <vector>

#include "X86Length.h"

namespace {

using dw::hook::BranchKind;
using dw::hook::DecodeInstruction;

struct Case {
  std::vector<uint8_t> bytes;
  size_t length;
  BranchKind branch = BranchKind::None;
};

TEST(X86Length, DecodesRealProloguesAndCommonInstructions) {
  const Case cases[] = {
      // ntdll system-call stubs
      {{0xB8, 0x01, 0x00, 0x00, 0x00}, 5},
      {{0xBA, 0x00, 0x03, 0xFE, 0x7F}, 5},
      {{0xFF, 0xD2}, 2},
      {{0xC2, 0x0C, 0x00}, 3},
      // kernel32 / advapi32 hot-patch forwarders
      {{0x8B, 0xFF}, 2},
      {{0x55}, 1},
      {{0x8B, 0xEC}, 2},
      {{0x5D}, 1},
      {{0xFF, 0x25, 0x10, 0x20, 0x30, 0x40}, 6},
      // GCC-built exports
      {{0x8D, 0x4C, 0x24, 0x04}, 4},
      {{0x83, 0xE4, 0xF0}, 3},
      {{0xFF, 0x71, 0xFC}, 3},
      {{0x89, 0xE5}, 2},
      // RasDialW
      {{0xF6, 0x05, 0xA0, 0xB0, 0xC0, 0xD0, 0x01}, 7},
      {{0x75, 0x12}, 2, BranchKind::Rel8Conditional},
      // branches
      {{0xE8, 0, 0, 0, 0}, 5, BranchKind::Rel32Call},
      {{0xE9, 0, 0, 0, 0}, 5, BranchKind::Rel32Jump},
      {{0xEB, 0xFE}, 2, BranchKind::Rel8Jump},
      {{0x0F, 0x84, 1, 2, 3, 4}, 6, BranchKind::Rel32Conditional},
      {{0xE3, 0x05}, 2, BranchKind::Rel8Loop},
      // ModR/M with SIB and displacements, immediates, prefixes
      {{0x8B, 0x44, 0x24, 0x08}, 4},
      {{0x8B, 0x84, 0x24, 1, 2, 3, 4}, 7},
      {{0x8B, 0x05, 1, 2, 3, 4}, 6},
      {{0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7},  // SIB without base: disp32
      {{0xC7, 0x45, 0xFC, 1, 2, 3, 4}, 7},
      {{0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 6},
      {{0x66, 0xB8, 0x34, 0x12}, 4},
      {{0x66, 0x81, 0xF9, 0x34, 0x12}, 5},
      {{0x64, 0xA1, 0x18, 0x00, 0x00, 0x00}, 6},
      {{0x6A, 0x08}, 2},
      {{0x68, 1, 2, 3, 4}, 5},
      {{0xF7, 0xC1, 1, 2, 3, 4}, 6},  // test ecx, imm32
      {{0xF7, 0xD8}, 2},              // neg eax: no immediate
      {{0xF6, 0xC1, 0x01}, 3},
      {{0x0F, 0xB6, 0x45, 0x08}, 4},
      {{0x0F, 0xBA, 0xE0, 0x03}, 4},
      {{0x0F, 0x0B}, 2},
      {{0xF3, 0xA5}, 2},
      {{0xC8, 0x10, 0x00, 0x00}, 4},
      {{0x67, 0x8B, 0x46, 0x10}, 4},  // 16-bit addressing: disp8
  };
  for (const auto& c : cases) {
    const auto ins = DecodeInstruction(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.length, ins.length) << "first byte " << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1 % c.bytes.size()]);
    EXPECT_EQ(c.branch, ins.branch) << "first byte " << std::hex << int(c.bytes[0]);
  }
}

TEST(X86Length, RefusesUnknownAndTruncatedCode) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x0F, 0xFF},                // undefined
      {0xE9, 0x00, 0x00},          // truncated displacement
      {0x8B},                      // missing ModR/M
      {0x8B, 0x84, 0x24, 1, 2},    // truncated disp32
      {0x66, 0x66, 0x66, 0x66, 0x66, 0x90},  // prefix run no compiler emits
      {0x66, 0xE8, 1, 2},          // 16-bit call
  };
  for (const auto& bytes : bad) {
    EXPECT_EQ(0u, DecodeInstruction(bytes.data(), bytes.size()).length) << std::hex << int(bytes[0]);
  }
}

}  // namespace
