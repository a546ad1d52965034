// Telling the suite's programs from other programs by the files their processes run; see SuiteProcesses.h.
#include "SuiteProcesses.h"

#include "BindProc.h"
#include "Handle.h"
#include "ProtectedPlaces.h"

namespace dw::hook {
namespace {

constexpr LONG kInvalidHandle = static_cast<LONG>(0xC0000008);
constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kProcessImageFileName = 27;  // XP and later: the NT path of the image file
// Vista and later: its drive-letter path, which holds for every kind of drive (the NT path is turned
// into one only for the fixed drives the protected places know).
constexpr ULONG kProcessImageFileNameWin32 = 43;
constexpr ULONG kThreadBasicInformation = 0;
// The "limited" query rights exist from Vista on; older systems refuse them, and then the full
// query right is asked for.
constexpr ACCESS_MASK kProcessQueryLimited = 0x1000;
constexpr ACCESS_MASK kThreadQueryLimited = 0x0800;
constexpr size_t kLongestPath = 32768;  // characters: the longest path the system knows

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using NtQueryInformationThreadFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using NtDuplicateObjectFn = LONG(NTAPI*)(HANDLE, HANDLE, HANDLE, HANDLE*, ACCESS_MASK, ULONG, ULONG);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);

NtQueryInformationProcessFn queryProcess = nullptr;
NtQueryInformationThreadFn queryThread = nullptr;
NtDuplicateObjectFn duplicate = nullptr;

wchar_t productFolder[kMaxPlaceText] = {};
size_t productFolderLength = 0;
bool selfIsSuite = false;

struct BasicProcessInformation {
  LONG exitStatus;
  void* peb;
  ULONG_PTR affinity;
  LONG basePriority;
  ULONG_PTR processId;
  ULONG_PTR parentProcessId;
};

struct BasicThreadInformation {
  LONG exitStatus;
  void* teb;
  HANDLE processId;  // the client id: process, then thread
  HANDLE threadId;
  ULONG_PTR affinity;
  LONG priority;
  LONG basePriority;
};

struct CountedText {
  USHORT length;  // bytes
  USHORT maximumLength;
  wchar_t* buffer;
};

// A path of any length the system allows: short ones on the stack, long ones in a heap block.
class PathText {
 public:
  PathText() = default;
  ~PathText() {
    if (large_ != nullptr) HeapFree(GetProcessHeap(), 0, large_);
  }
  PathText(const PathText&) = delete;
  PathText& operator=(const PathText&) = delete;

  // Room for `bytes`; null when there is none.
  void* Room(size_t bytes) {
    if (bytes <= sizeof(small_)) return small_;
    if (large_ != nullptr) HeapFree(GetProcessHeap(), 0, large_);
    large_ = HeapAlloc(GetProcessHeap(), 0, bytes);
    return large_;
  }

 private:
  alignas(8) unsigned char small_[(MAX_PATH + 16) * 2 * sizeof(wchar_t)];
  void* large_ = nullptr;
};

bool HasTilde(const wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == L'~') return true;
  }
  return false;
}

// Brings a drive-letter path (terminated, `length` characters) into its long, lower-case form in
// place when it holds short names; `capacity` is the room of `path` in characters. The path stays
// as it is when the expansion fails or does not fit.
size_t Lengthen(wchar_t* path, size_t length, size_t capacity) {
  if (!HasTilde(path, length)) return length;
  PathText room;
  auto* longer = static_cast<wchar_t*>(room.Room(capacity * sizeof(wchar_t)));
  if (longer == nullptr) return length;
  const DWORD expanded = GetLongPathNameW(path, longer, static_cast<DWORD>(capacity));
  if (expanded == 0 || expanded >= capacity) return length;
  for (DWORD i = 0; i <= expanded; ++i) path[i] = longer[i];
  LowerCase(path, expanded);
  return expanded;
}

// A handle of this process to the same object with `limited` rights, or `full` ones where the
// system has no limited rights; empty when neither can be had. `status` is the system's answer.
ScopedHandle QueryHandle(HANDLE handle, ACCESS_MASK limited, ACCESS_MASK full, LONG& status) {
  ScopedHandle query;
  status = kInvalidHandle;
  if (duplicate == nullptr) return query;
  for (const ACCESS_MASK access : {limited, full}) {
    HANDLE copy = nullptr;
    status = duplicate(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, 0, 0);
    if (status >= 0) {
      query.Reset(copy);
      break;
    }
    if (status == kInvalidHandle) break;
  }
  return query;
}

// The program file of a process before XP: the name of its first module, read through psapi.
bool ImagePathBeforeXp(HANDLE process, wchar_t* out, size_t capacity, size_t& length) {
  static const auto fileName = BindProc<GetModuleFileNameExWFn>(LoadLibraryW(L"psapi.dll"), "GetModuleFileNameExW");
  LONG status = 0;
  const ScopedHandle readable = QueryHandle(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                                            PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, status);
  if (fileName == nullptr || !readable) return false;
  const DWORD got = fileName(readable.Get(), nullptr, out, static_cast<DWORD>(capacity));
  if (got == 0 || got >= capacity) return false;
  length = got;
  return true;
}

// The comparable path of the program `process` (a handle with query rights) runs, into `text`;
// null when the system cannot tell.
const wchar_t* ImagePath(HANDLE process, PathText& text, size_t& length) {
  if (queryProcess == nullptr) return nullptr;
  size_t bytes = sizeof(CountedText) + (MAX_PATH + 8) * 2 * sizeof(wchar_t);
  const ULONG classes[] = {kProcessImageFileNameWin32, kProcessImageFileName};
  size_t kind = 0;
  for (int attempt = 0; attempt < 4 && kind < sizeof(classes) / sizeof(classes[0]); ++attempt) {
    auto* name = static_cast<CountedText*>(text.Room(bytes));
    if (name == nullptr) return nullptr;
    ULONG needed = 0;
    const LONG status = queryProcess(process, classes[kind], name, static_cast<ULONG>(bytes), &needed);
    if (status == kInvalidInfoClass) {
      ++kind;
      continue;
    }
    if (status == kInfoLengthMismatch || status == kBufferOverflow || status == kBufferTooSmall) {
      if (needed <= bytes || needed > sizeof(CountedText) + kLongestPath * sizeof(wchar_t)) return nullptr;
      bytes = needed + sizeof(wchar_t);
      continue;
    }
    if (status < 0 || name->buffer == nullptr) return nullptr;
    // The characters follow the counted text in the same block; room for a terminator and the
    // long form is made there.
    wchar_t* path = name->buffer;
    const auto* block = reinterpret_cast<unsigned char*>(name);
    const auto* at = reinterpret_cast<unsigned char*>(path);
    if (at < block + sizeof(CountedText) || at >= block + bytes) return nullptr;
    const size_t capacity = (bytes - (reinterpret_cast<unsigned char*>(path) - reinterpret_cast<unsigned char*>(name))) /
                            sizeof(wchar_t);
    length = name->length / sizeof(wchar_t);
    if (length >= capacity) return nullptr;
    length = NormalisePath(path, length, Drives());
    path[length] = L'\0';
    length = Lengthen(path, length, capacity);
    return path;
  }
  if (kind < sizeof(classes) / sizeof(classes[0])) return nullptr;
  // Windows 2000 knows neither class.
  auto* path = static_cast<wchar_t*>(text.Room(kLongestPath * sizeof(wchar_t)));
  if (path == nullptr || !ImagePathBeforeXp(process, path, kLongestPath, length)) return nullptr;
  length = NormalisePath(path, length, Drives());
  path[length] = L'\0';
  length = Lengthen(path, length, kLongestPath);
  return path;
}

TargetKind KindOfImage(HANDLE process) {
  PathText text;
  size_t length = 0;
  const wchar_t* path = ImagePath(process, text, length);
  if (path == nullptr) return TargetKind::Unknown;
  return LiesInFolder({path, length}, {productFolder, productFolderLength}) ? TargetKind::Suite : TargetKind::Other;
}

// The kind of the process with id `id`, opened for the question.
TargetKind KindOfProcessId(DWORD id) {
  if (id == GetCurrentProcessId()) return TargetKind::Self;
  for (const ACCESS_MASK access : {kProcessQueryLimited, static_cast<ACCESS_MASK>(PROCESS_QUERY_INFORMATION)}) {
    const ScopedHandle process(OpenProcess(access, FALSE, id));
    if (process) return KindOfImage(process.Get());
  }
  // A process that ended meanwhile cannot be opened; neither can the thread's work reach it.
  return GetLastError() == ERROR_INVALID_PARAMETER ? TargetKind::Other : TargetKind::Unknown;
}

}  // namespace

bool LiesInFolder(std::wstring_view path, std::wstring_view folder) noexcept {
  return !folder.empty() && folder.back() == L'\\' && path.size() > folder.size() && path.starts_with(folder);
}

void InitSuiteProcesses() noexcept {
  const DWORD error = GetLastError();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  queryProcess = BindProc<NtQueryInformationProcessFn>(ntdll, "NtQueryInformationProcess");
  queryThread = BindProc<NtQueryInformationThreadFn>(ntdll, "NtQueryInformationThread");
  duplicate = BindProc<NtDuplicateObjectFn>(ntdll, "NtDuplicateObject");

  const std::wstring_view folder = Places().Paths().productFolder;
  if (folder.size() + 1 < kMaxPlaceText) {
    for (size_t i = 0; i < folder.size(); ++i) productFolder[i] = folder[i];
    productFolder[folder.size()] = L'\0';
    productFolderLength = Lengthen(productFolder, folder.size(), kMaxPlaceText - 1);
    // The long form of a folder keeps its backslash only when the expansion kept it.
    if (productFolderLength > 0 && productFolder[productFolderLength - 1] != L'\\') {
      productFolder[productFolderLength++] = L'\\';
      productFolder[productFolderLength] = L'\0';
    }
  }
  selfIsSuite = KindOfImage(GetCurrentProcess()) == TargetKind::Suite;
  SetLastError(error);
}

bool ThisProcessIsSuite() noexcept { return selfIsSuite; }

TargetKind KindOfProcess(HANDLE process) noexcept {
  if (process == GetCurrentProcess()) return TargetKind::Self;
  const DWORD error = GetLastError();
  TargetKind kind = TargetKind::Unknown;
  BasicProcessInformation basic{};
  if (queryProcess != nullptr &&
      queryProcess(process, kProcessBasicInformation, &basic, sizeof(basic), nullptr) >= 0) {
    kind = basic.processId == GetCurrentProcessId() ? TargetKind::Self : KindOfImage(process);
  } else {
    // A handle with only the rights the operation needs: a copy with query rights tells.
    LONG status = 0;
    const ScopedHandle query = QueryHandle(process, kProcessQueryLimited, PROCESS_QUERY_INFORMATION, status);
    if (query && queryProcess(query.Get(), kProcessBasicInformation, &basic, sizeof(basic), nullptr) >= 0) {
      kind = basic.processId == GetCurrentProcessId() ? TargetKind::Self : KindOfImage(query.Get());
    } else if (status == kInvalidHandle) {
      kind = TargetKind::Other;  // no process at all: the operation fails by itself
    }
  }
  SetLastError(error);
  return kind;
}

TargetKind KindOfThread(HANDLE thread) noexcept {
  if (thread == GetCurrentThread()) return TargetKind::Self;
  const DWORD error = GetLastError();
  TargetKind kind = TargetKind::Unknown;
  BasicThreadInformation basic{};
  bool known = queryThread != nullptr && queryThread(thread, kThreadBasicInformation, &basic, sizeof(basic), nullptr) >= 0;
  if (!known) {
    LONG status = 0;
    const ScopedHandle query = QueryHandle(thread, kThreadQueryLimited, THREAD_QUERY_INFORMATION, status);
    known = query && queryThread(query.Get(), kThreadBasicInformation, &basic, sizeof(basic), nullptr) >= 0;
    if (!known && status == kInvalidHandle) kind = TargetKind::Other;
  }
  if (known) kind = KindOfProcessId(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(basic.processId)));
  SetLastError(error);
  return kind;
}

}  // namespace dw::hook
