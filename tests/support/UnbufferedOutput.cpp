// Compiled into every test program. Its output goes to a pipe, which the C runtime buffers in
// full: a test program that crashes or is ended would take the lines of its last tests with it.
// Unbuffered, each line reaches the test log as it is printed.
#include <cstdio>

namespace {

const bool kOutputUnbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}();

}  // namespace
