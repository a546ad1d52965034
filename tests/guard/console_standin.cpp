// Stand-in for the console in the guard's tests: appends its command-line arguments as one line
// to "console_calls.txt" beside itself and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring file(path, length);
  file = file.substr(0, file.find_last_of(L'\\') + 1) + L"console_calls.txt";
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  FILE* out = _wfopen(file.c_str(), L"ab");
  if (out == nullptr) return 1;
  const std::string bytes(line.begin(), line.end());  // the switches are ASCII
  std::fprintf(out, "[%s]\n", bytes.c_str());
  std::fclose(out);
  return 0;
}
