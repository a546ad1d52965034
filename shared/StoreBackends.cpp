// The product store's backends; see StoreBackends.h.
#include "StoreBackends.h"

#include <cstdint>

#include "BindProc.h"
#include "Handle.h"
#include "MachineKey.h"
#include "RegistryText.h"

namespace dw {
namespace {

std::wstring Relative(const std::wstring& key) {
  const size_t start = key.find_first_not_of(L'\\');
  return start == std::wstring::npos ? std::wstring() : key.substr(start);
}

class RegistryBackend final : public StoreBackend {
 public:
  std::wstring ReadMasked(const std::wstring& key, const std::wstring& name) override {
    ScopedKey opened = Open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE);
    return opened ? MaskText(ReadBinaryUnits(opened.Get(), name.c_str())) : std::wstring();
  }
  bool WriteMasked(const std::wstring& key, const std::wstring& name, const std::wstring& text) override {
    ScopedKey created = Create(HKEY_LOCAL_MACHINE, key);
    return created && WriteBinaryUnits(created.Get(), name.c_str(), MaskText(text));
  }
  std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name) override {
    ScopedKey opened = Open(root, key, KEY_QUERY_VALUE);
    return opened ? ReadStringValue(opened.Get(), name.c_str()) : std::wstring();
  }
  bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) override {
    ScopedKey created = Create(root, key);
    return created && RegSetValueExW(created.Get(), name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) override {
    ScopedKey opened;
    const LONG open = RegOpenKeyExW(root, Relative(key).c_str(), 0, KEY_SET_VALUE, opened.Receive());
    if (open == ERROR_FILE_NOT_FOUND) return true;  // no key, no value
    if (open != ERROR_SUCCESS) return false;
    const LONG status = RegDeleteValueW(opened.Get(), name.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  std::wstring ListValues(HKEY root, const std::wstring& key) override {
    ScopedKey opened = Open(root, key, KEY_QUERY_VALUE);
    if (!opened) return {};
    std::wstring list;
    constexpr DWORD kMaxValueNameChars = 16383;  // the registry's own limit
    std::wstring name(kMaxValueNameChars + 1, L'\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = kMaxValueNameChars + 1;
      const LONG status = RegEnumValueW(opened.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) continue;
      list += L'|';
      list.append(name.data(), length);
    }
    return list.empty() ? list : list + L'|';
  }

 private:
  static ScopedKey Open(HKEY root, const std::wstring& key, REGSAM access) {
    ScopedKey opened;
    RegOpenKeyExW(root, Relative(key).c_str(), 0, access, opened.Receive());
    return opened;
  }
  static ScopedKey Create(HKEY root, const std::wstring& key) {
    ScopedKey created;
    RegCreateKeyExW(root, Relative(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                    created.Receive(), nullptr);
    return created;
  }
};

// The framework library names a root by the HKEY's 32-bit number.
uint32_t RootNumber(HKEY root) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)); }

class FrameworkBackend final : public StoreBackend {
 public:
  explicit FrameworkBackend(HMODULE module)
      : readBinary_(BindProc<ReadBinaryFn>(module, "ReadBinaryKey")),
        writeBinary_(BindProc<WriteBinaryFn>(module, "WriteBinaryKey")),
        readString_(BindProc<ReadStringFn>(module, "ReadStringKey")),
        writeString_(BindProc<WriteStringFn>(module, "WriteStringKey")),
        delete_(BindProc<DeleteFn>(module, "DeleteRegistryKey")),
        list_(BindProc<ListFn>(module, "ListRegistryKeys")),
        free_(BindProc<FreeFn>(module, "FreeMemPWideChar")) {}

  std::wstring ReadMasked(const std::wstring& key, const std::wstring& name) override {
    return readBinary_ ? Take(readBinary_(key.c_str(), name.c_str())) : std::wstring();
  }
  bool WriteMasked(const std::wstring& key, const std::wstring& name, const std::wstring& text) override {
    return writeBinary_ && writeBinary_(key.c_str(), name.c_str(), text.c_str()) != FALSE;
  }
  std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name) override {
    return readString_ ? Take(readString_(RootNumber(root), key.c_str(), name.c_str())) : std::wstring();
  }
  bool WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) override {
    return writeString_ && writeString_(RootNumber(root), key.c_str(), name.c_str(), text.c_str()) != FALSE;
  }
  bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) override {
    return delete_ && delete_(RootNumber(root), key.c_str(), name.c_str()) != FALSE;
  }
  std::wstring ListValues(HKEY root, const std::wstring& key) override {
    return list_ ? Take(list_(RootNumber(root), key.c_str())) : std::wstring();
  }

 private:
  using ReadBinaryFn = wchar_t*(WINAPI*)(const wchar_t*, const wchar_t*);
  using WriteBinaryFn = BOOL(WINAPI*)(const wchar_t*, const wchar_t*, const wchar_t*);
  using ReadStringFn = wchar_t*(WINAPI*)(uint32_t, const wchar_t*, const wchar_t*);
  using WriteStringFn = BOOL(WINAPI*)(uint32_t, const wchar_t*, const wchar_t*, const wchar_t*);
  using DeleteFn = BOOL(WINAPI*)(uint32_t, const wchar_t*, const wchar_t*);
  using ListFn = wchar_t*(WINAPI*)(uint32_t, const wchar_t*);
  using FreeFn = void(WINAPI*)(void*);

  std::wstring Take(wchar_t* text) const {
    if (text == nullptr) return {};
    std::wstring copy(text);
    if (free_) free_(text);
    return copy;
  }

  ReadBinaryFn readBinary_;
  WriteBinaryFn writeBinary_;
  ReadStringFn readString_;
  WriteStringFn writeString_;
  DeleteFn delete_;
  ListFn list_;
  FreeFn free_;
};

}  // namespace

std::unique_ptr<StoreBackend> MakeRegistryBackend() { return std::make_unique<RegistryBackend>(); }
std::unique_ptr<StoreBackend> MakeFrameworkBackend(HMODULE module) {
  return std::make_unique<FrameworkBackend>(module);
}

}  // namespace dw
