// vtframe.dll: the registry exports. Returned texts are released with FreeMemPWideChar.
#include <windows.h>

#include <cstdint>

#include "FrameworkApi.h"
#include "CallerText.h"
#include "ExportGuard.h"
#include "RegistryAccess.h"

using namespace dw::framework;
using dw::Argument;
using dw::NewCallerText;

namespace {

wchar_t* EmptyText() { return NewCallerText(std::wstring()); }

}  // namespace

extern "C" {

// Compiled against the export list: a definition that drifts from its row fails here.
DW_VTFRAME_EXPORTS(DW_EXPORT_DECLARATION)

// The plain text of a masked binary value under HKEY_LOCAL_MACHINE; empty when missing.
wchar_t* WINAPI ReadBinaryKey(const wchar_t* key, const wchar_t* name) {
  return Guarded<wchar_t*>(nullptr, [&] { return NewCallerText(ReadMaskedText(Argument(key), Argument(name))); });
}

// Masks the text and stores it as a binary value under HKEY_LOCAL_MACHINE, creating the key.
BOOL WINAPI WriteBinaryKey(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  return Guarded<BOOL>(FALSE,
                       [&] { return WriteMaskedText(Argument(key), Argument(name), Argument(text)) ? TRUE : FALSE; });
}

wchar_t* WINAPI ReadStringKey(uint32_t root, const wchar_t* key, const wchar_t* name) {
  return Guarded<wchar_t*>(nullptr, [&] {
    const auto predefined = PredefinedRoot(root);
    return predefined ? NewCallerText(ReadString(*predefined, Argument(key), Argument(name))) : EmptyText();
  });
}

BOOL WINAPI WriteStringKey(uint32_t root, const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  return Guarded<BOOL>(FALSE, [&] {
    const auto predefined = PredefinedRoot(root);
    return predefined && WriteString(*predefined, Argument(key), Argument(name), Argument(text)) ? TRUE : FALSE;
  });
}

// Deletes the value (not the key, despite the name); TRUE when it is gone afterwards.
BOOL WINAPI DeleteRegistryKey(uint32_t root, const wchar_t* key, const wchar_t* name) {
  return Guarded<BOOL>(FALSE, [&] {
    const auto predefined = PredefinedRoot(root);
    return predefined && DeleteValue(*predefined, Argument(key), Argument(name)) ? TRUE : FALSE;
  });
}

wchar_t* WINAPI ListRegistryKeys(uint32_t root, const wchar_t* key) {
  return Guarded<wchar_t*>(nullptr, [&] {
    const auto predefined = PredefinedRoot(root);
    return predefined ? NewCallerText(ListValueNames(*predefined, Argument(key))) : EmptyText();
  });
}

}  // extern "C"
