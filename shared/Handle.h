// RAII owners for kernel handles, registry keys, modules, find, service and CryptoAPI handles.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <utility>

namespace dw {

// Owns one resource described by Traits (Type, Invalid(), IsValid(), Close()). Move-only.
// Closing keeps the caller's last error, so an owner going out of scope never hides a failure.
template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  UniqueResource() noexcept : value_(Traits::Invalid()) {}
  explicit UniqueResource(Type value) noexcept : value_(value) {}
  ~UniqueResource() { Reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Take()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Take());
    return *this;
  }

  Type Get() const noexcept { return value_; }
  bool Valid() const noexcept { return Traits::IsValid(value_); }
  explicit operator bool() const noexcept { return Valid(); }

  // Hands the resource to the caller, who must close it.
  [[nodiscard]] Type Take() noexcept { return std::exchange(value_, Traits::Invalid()); }

  void Reset(Type value = Traits::Invalid()) noexcept {
    if (Traits::IsValid(value_)) {
      const DWORD error = GetLastError();
      Traits::Close(value_);
      SetLastError(error);
    }
    value_ = value;
  }

  // For out-parameters: releases what is held and returns the slot to fill.
  Type* Receive() noexcept {
    Reset();
    return &value_;
  }

 private:
  Type value_;
};

// Kernel handles whose "none" is NULL (processes, threads, events, mutexes, mappings).
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};

// Kernel handles whose "none" is INVALID_HANDLE_VALUE (files, pipes, snapshots).
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};

struct RegKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};

struct ModuleTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};

struct FindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindClose(h); }
};

struct ServiceHandleTraits {
  using Type = SC_HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { CloseServiceHandle(h); }
};

struct MapViewTraits {
  using Type = const void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { UnmapViewOfFile(p); }
};

struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { LocalFree(p); }
};

struct CryptProviderTraits {
  using Type = HCRYPTPROV;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0; }
  static void Close(Type h) { CryptReleaseContext(h, 0); }
};

struct CryptHashTraits {
  using Type = HCRYPTHASH;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0; }
  static void Close(Type h) { CryptDestroyHash(h); }
};

using ScopedHandle = UniqueResource<KernelHandleTraits>;
using ScopedFileHandle = UniqueResource<FileHandleTraits>;
using ScopedKey = UniqueResource<RegKeyTraits>;
using ScopedModule = UniqueResource<ModuleTraits>;
using ScopedFindHandle = UniqueResource<FindHandleTraits>;
using ScopedServiceHandle = UniqueResource<ServiceHandleTraits>;
using ScopedMapView = UniqueResource<MapViewTraits>;
using ScopedLocalMemory = UniqueResource<LocalMemoryTraits>;
using ScopedCryptProvider = UniqueResource<CryptProviderTraits>;
using ScopedCryptHash = UniqueResource<CryptHashTraits>;

}  // namespace dw
