// RAS reached at run time with the names kept as UTF-16 text, narrowed only when used.
#include "Binding.h"

namespace {
const wchar_t kLibrary[] = L"RASAPI32.DLL";
const wchar_t kFunction[] = L"RasDialW";
// Read through a volatile pointer, so that the compiler cannot narrow the texts at build time.
const wchar_t* volatile gLibrary = kLibrary;
const wchar_t* volatile gFunction = kFunction;

template <size_t N>
Decoded<N> Narrow(const wchar_t* wide) {
  Decoded<N> out;
  for (size_t i = 0; i + 1 < N && wide[i]; ++i) out.text[i] = static_cast<char>(wide[i]);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  const auto library = Narrow<sizeof(kLibrary) / sizeof(wchar_t)>(gLibrary);
  const auto function = Narrow<sizeof(kFunction) / sizeof(wchar_t)>(gFunction);
  return BindWhenAsked(argc, argv, library.text, function.text);
}
