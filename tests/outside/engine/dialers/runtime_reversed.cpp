// RAS reached at run time with both names stored back to front.
#include "Obfuscated.h"

namespace {
constexpr auto kLibrary = ReversedText("rasapi32");
constexpr auto kFunction = ReversedText("RasDialW");
}  // namespace

int main(int argc, char** argv) {
  return BindWhenAsked(argc, argv, Unreverse(kLibrary).text, Unreverse(kFunction).text);
}
