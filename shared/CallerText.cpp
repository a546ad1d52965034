// Texts handed to the outside libraries' callers; see CallerText.h.
#include "CallerText.h"

#include <windows.h>

#include <cstring>

namespace dw {

wchar_t* NewCallerText(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

void FreeCallerText(void* text) {
  if (text) LocalFree(text);
}

const wchar_t* ThreadText(std::wstring text) {
  thread_local std::wstring buffer;
  buffer = std::move(text);
  return buffer.c_str();
}

}  // namespace dw
