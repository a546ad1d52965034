// Texts a fixture carries XOR-ed with one key byte or reversed, decoded at run time. The key is
// read through a volatile, so that the compiler cannot decode them at build time and leave the
// plain text in the program after all.
#pragma once

#include <array>
#include <cstddef>

#include "Binding.h"

inline volatile char gKey = 0x5A;
inline volatile bool gReversed = true;

template <size_t N>
constexpr std::array<char, N> XorText(const char (&text)[N], char key) {
  std::array<char, N> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(text[i] ^ key);
  return out;
}

template <size_t N>
constexpr std::array<char, N> ReversedText(const char (&text)[N]) {
  std::array<char, N> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = text[N - 2 - i];
  return out;
}

template <size_t N>
Decoded<N> Unxor(const std::array<char, N>& text) {
  Decoded<N> out;
  for (size_t i = 0; i + 1 < N; ++i) out.text[i] = static_cast<char>(text[i] ^ gKey);
  return out;
}

template <size_t N>
Decoded<N> Unreverse(const std::array<char, N>& text) {
  Decoded<N> out;
  for (size_t i = 0; i + 1 < N; ++i) out.text[i] = gReversed ? text[N - 2 - i] : text[i];
  return out;
}
