// RAS reached through a delay-load stub: the first call loads the library and binds RasDialA.
#include <windows.h>

extern "C" DWORD WINAPI RasDialA(void*, const char*, void*, DWORD, void*, void*);

const void* volatile gReferenced = nullptr;

int main() {
  gReferenced = reinterpret_cast<const void*>(&RasDialA);
  return 0;
}
