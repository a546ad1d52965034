// TAPI reached at run time with both names XOR-ed with one key byte.
#include "Obfuscated.h"

namespace {
constexpr auto kLibrary = XorText("TAPI32.DLL", 0x5A);
constexpr auto kFunction = XorText("lineMakeCallA", 0x5A);
}  // namespace

int main(int argc, char** argv) { return BindWhenAsked(argc, argv, Unxor(kLibrary).text, Unxor(kFunction).text); }
