// Test tool: prints the MD5, SHA-1 and SHA-256 texts of a file, for comparison with other hashing tools.
//
//   hashfile.exe <path>   ->   "<MD5 text> <SHA-1 text> <SHA-256 text>" and a line end on standard output
#include <windows.h>

#include <cstdio>
#include <string>

#include "Hash.h"

namespace {

// Digest texts are hexadecimal digits only, so narrowing them is exact.
std::string Narrow(const std::wstring& digits) { return std::string(digits.begin(), digits.end()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: hashfile <path>\n", stderr);
    return 2;
  }
  const std::wstring path = argv[1];
  const std::string line = Narrow(dw::FileMd5Text(path)) + " " + Narrow(dw::FileSha1Text(path)) + " " +
                           Narrow(dw::FileSha256Text(path)) + "\n";
  return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
