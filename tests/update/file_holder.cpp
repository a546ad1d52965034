// Holds files the way running programs do: it runs from its own file and, when given one, keeps a
// library loaded; it signals the named event once it holds them and waits until it is ended.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  if (lstrcmpW(argv[1], L"-") != 0 && !LoadLibraryExW(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES)) return 3;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready) return 4;
  SetEvent(ready);
  CloseHandle(ready);
  Sleep(INFINITE);
  return 0;
}
