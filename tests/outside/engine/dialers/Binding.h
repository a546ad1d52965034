// What every run-time binding fixture does with the names it carries: load the library and find
// the function, only when started with "bind" (the tests scan the programs, never start them).
#pragma once

#include <windows.h>

#include <cstring>

inline FARPROC volatile gBound = nullptr;

inline int BindWhenAsked(int argc, char** argv, const char* library, const char* function) {
  if (argc > 1 && std::strcmp(argv[1], "bind") == 0) {
    if (const HMODULE module = LoadLibraryA(library)) gBound = GetProcAddress(module, function);
  }
  return 0;
}

// A text decoded at run time into a buffer of the program's.
template <size_t N>
struct Decoded {
  char text[N] = {};
};
