// Innocent: a phone book that lists a premium-rate service number and dials nothing.
#include <cstdio>

int main() {
  std::puts("Weather forecast by phone: 09001234567 (premium rate)");
  return 0;
}
