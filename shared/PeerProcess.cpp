// Trusting a pipe's other end; see PeerProcess.h.
#include "PeerProcess.h"

#include "BindProc.h"
#include "Handle.h"

namespace dw {
namespace {

// Tells whether a process id belongs to session 0 or to a process of the caller's own user. The
// session is asked first and can settle the answer without opening the process; otherwise the user
// SIDs of both process tokens are read through ntdll and compared. A failed open or token read, or
// a missing ntdll export, gives false.
constexpr LONG kStatusSuccess = 0;
constexpr int kTokenUserClass = 1;  // TokenUser
// A TOKEN_USER with its SID (at most 68 bytes) fits easily.
constexpr ULONG kTokenUserBytes = 256;

using NtOpenProcessTokenFn = LONG(NTAPI*)(HANDLE process, ACCESS_MASK access, HANDLE* token);
using NtQueryInformationTokenFn = LONG(NTAPI*)(HANDLE token, int informationClass, void* information, ULONG length,
                                               ULONG* returned);
using RtlEqualSidFn = BOOLEAN(NTAPI*)(PSID first, PSID second);

template <typename Function>
Function Ntdll(const char* name) {
  return BindProc<Function>(GetModuleHandleW(L"ntdll.dll"), name);
}

// The process token's user into `buffer` (a TOKEN_USER of kTokenUserBytes); false when it cannot
// be read.
bool ReadTokenUser(HANDLE process, void* buffer) {
  // Looked up on the first call and kept, null included, so a missing export fails later calls
  // too.
  static const auto openToken = Ntdll<NtOpenProcessTokenFn>("NtOpenProcessToken");
  static const auto queryToken = Ntdll<NtQueryInformationTokenFn>("NtQueryInformationToken");
  if (openToken == nullptr || queryToken == nullptr) return false;
  HANDLE opened = nullptr;
  if (openToken(process, TOKEN_QUERY, &opened) != kStatusSuccess) return false;
  const ScopedHandle token(opened);
  ULONG returned = 0;
  return queryToken(token.Get(), kTokenUserClass, buffer, kTokenUserBytes, &returned) == kStatusSuccess;
}

}  // namespace

bool IsServiceOrSameUser(DWORD processId) {
  DWORD session = 0;
  if (ProcessIdToSessionId(processId, &session) && session == 0) return true;
  ScopedHandle peer(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  // Systems before Vista do not know the limited right and refuse it, so the older, broader one is
  // tried.
  if (!peer) peer.Reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
  if (!peer) return false;
  // Each TOKEN_USER's SID pointer leads into its own buffer, so both must outlive the comparison;
  // the alignment suits that pointer.
  alignas(8) unsigned char theirs[kTokenUserBytes];
  alignas(8) unsigned char ours[kTokenUserBytes];
  if (!ReadTokenUser(peer.Get(), theirs) || !ReadTokenUser(GetCurrentProcess(), ours)) return false;
  static const auto equalSid = Ntdll<RtlEqualSidFn>("RtlEqualSid");
  return equalSid != nullptr && equalSid(reinterpret_cast<TOKEN_USER*>(theirs)->User.Sid,
                                         reinterpret_cast<TOKEN_USER*>(ours)->User.Sid);
}

}  // namespace dw
