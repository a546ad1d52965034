// Innocent: a library that offers RasDialA to its callers and hands every call on to RasDialW,
// the way compatibility layers wrap the dialing functions. It dials only when its caller does.
#include <windows.h>

extern "C" __declspec(dllimport) DWORD WINAPI RasDialW(void* extensions, const wchar_t* phonebook, void* parameters,
                                                      DWORD notifierType, void* notifier, void* connection);

extern "C" __declspec(dllexport) DWORD WINAPI RasDialA(void* extensions, const char*, void* parameters,
                                                      DWORD notifierType, void* notifier, void* connection) {
  return RasDialW(extensions, nullptr, parameters, notifierType, notifier, connection);
}
