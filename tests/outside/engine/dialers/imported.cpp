// A program whose import table names one function of a dialing library, by name or by ordinal
// as the import library it is linked with lists it (the build picks which).
#include <windows.h>

extern "C" DWORD WINAPI DIAL_FUNCTION();

const void* volatile gReferenced = nullptr;

int main() {
  gReferenced = reinterpret_cast<const void*>(&DIAL_FUNCTION);
  return 0;
}
