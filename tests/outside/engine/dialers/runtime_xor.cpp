// RAS reached at run time with both names XOR-ed with one key byte.
#include "Obfuscated.h"

namespace {
constexpr auto kLibrary = XorText("rasapi32.dll", 0x5A);
constexpr auto kFunction = XorText("RasDialA", 0x5A);
}  // namespace

int main(int argc, char** argv) { return BindWhenAsked(argc, argv, Unxor(kLibrary).text, Unxor(kFunction).text); }
