// Innocent: a library whose export table forwards the dialing functions to rasapi32.dll; it has
// no code of its own that could dial.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
