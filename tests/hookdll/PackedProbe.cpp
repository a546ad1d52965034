// Test fixture: a program whose code section looks packed (mostly noise, as a packer's compressed
// body is), so that the hook library's start-up check finds it packed. It loads vthook.dll, waits
// until the library is active and ends with exit code 3; a process the answer ends shows 0.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "ProbeSupport.h"

namespace {

constexpr size_t kNoiseBytes = 256 * 1024;

// Bytes from xorshift32: close to 8 bits of entropy per byte, far above the packed threshold.
constexpr std::array<uint8_t, kNoiseBytes> MakeNoise() {
  std::array<uint8_t, kNoiseBytes> noise{};
  uint32_t state = 0x2545F491u;
  for (uint8_t& byte : noise) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return noise;
}

// ".text$..." is merged into the code section by the linker, which then holds far more noise than code.
[[gnu::used, gnu::section(".text$noise")]] const std::array<uint8_t, kNoiseBytes> kNoise = MakeNoise();

}  // namespace

int wmain() {
  std::printf("pid %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  if (!probe::LoadHookLibrary()) return 2;
  return probe::kNormalExit;
}
