// Deleting one directory entry itself; see EntryRemoval.h.
#include "EntryRemoval.h"

#include <windows.h>

#include "BindProc.h"
#include "Handle.h"

namespace dw {
namespace {

// The native file-information call exists on every NT system (XP included); the Win32 form of it
// (SetFileInformationByHandle) only from Vista on.
struct IoStatus {
  union {
    LONG Status;
    void* Pointer;
  };
  ULONG_PTR Information;
};
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
constexpr int kFileBasicInformation = 4;
constexpr int kFileDispositionInformation = 13;

struct BasicInformation {
  LARGE_INTEGER CreationTime;  // zero times leave the times unchanged
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  ULONG FileAttributes;
};

struct DispositionInformation {
  BOOLEAN DeleteFile;
};

NtSetInformationFileFn SetInformation() {
  static const auto function = BindProc<NtSetInformationFileFn>(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile");
  return function;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

unsigned long ListedAttributes(const std::wstring& path) {
  if (path.empty() || path.find_first_of(L"*?") != std::wstring::npos) return INVALID_FILE_ATTRIBUTES;
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW(path.c_str(), &found));
  return find ? found.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool RemoveEntryItself(const std::wstring& path, unsigned long listedAttributes) {
  const auto setInformation = SetInformation();
  if (!setInformation || listedAttributes == INVALID_FILE_ATTRIBUTES) return false;
  ScopedFileHandle entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return false;
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!GetFileInformationByHandle(entry.Get(), &opened)) return false;
  if (IsLink(opened.dwFileAttributes) != IsLink(listedAttributes) ||
      IsFolder(opened.dwFileAttributes) != IsFolder(listedAttributes)) {
    return false;
  }
  IoStatus status{};
  if (opened.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    BasicInformation basic{};
    basic.FileAttributes = opened.dwFileAttributes &
                           ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    setInformation(entry.Get(), &status, &basic, sizeof(basic), kFileBasicInformation);
  }
  DispositionInformation disposition{TRUE};
  return setInformation(entry.Get(), &status, &disposition, sizeof(disposition), kFileDispositionInformation) >= 0;
}

}  // namespace dw
