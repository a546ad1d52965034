// A library that does nothing: the code of a stranger, for the tests that load it into a process
// from a place of their choosing.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
