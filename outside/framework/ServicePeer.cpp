// vtframe.dll: the pipe server check; see ServicePeer.h.
#include "ServicePeer.h"

#include "BindProc.h"
#include "Handle.h"
#include "PeerProcess.h"
#include "TextCompare.h"

namespace dw::framework {
namespace {

using ServerProcessIdFn = BOOL(WINAPI*)(HANDLE, PULONG);
using FullImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

template <typename Function>
Function Kernel32Function(const char* name) {
  return BindProc<Function>(GetModuleHandleW(L"kernel32.dll"), name);
}

std::wstring LongForm(const std::wstring& path) {
  std::wstring result(32768, L'\0');
  const DWORD length = GetLongPathNameW(path.c_str(), result.data(), static_cast<DWORD>(result.size()));
  if (length == 0 || length >= result.size()) return path;
  result.resize(length);
  return result;
}

bool SamePath(const std::wstring& left, const std::wstring& right) { return SameTextIgnoringCase(left, right); }

}  // namespace

std::wstring PipeServerProgram(HANDLE pipe, bool& checkable, DWORD* serverProcessId) {
  const auto serverProcess = Kernel32Function<ServerProcessIdFn>("GetNamedPipeServerProcessId");
  const auto fullImageName = Kernel32Function<FullImageNameFn>("QueryFullProcessImageNameW");
  checkable = serverProcess && fullImageName;
  if (!checkable) return {};
  ULONG processId = 0;
  if (!serverProcess(pipe, &processId) || processId == 0) return {};
  if (serverProcessId) *serverProcessId = processId;
  // Limited query rights are enough for the image name and are granted on a service's process.
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!fullImageName(process.Get(), 0, path.data(), &length)) return {};
  path.resize(length);
  return path;
}

bool IsExpectedServer(HANDLE pipe, const std::wstring& expectedProgram) {
  bool checkable = false;
  DWORD processId = 0;
  const std::wstring server = PipeServerProgram(pipe, checkable, &processId);
  if (!checkable) return true;
  if (server.empty()) return false;
  if (!SamePath(server, expectedProgram) && !SamePath(LongForm(server), LongForm(expectedProgram))) return false;
  // The program alone is not enough: anyone may start a copy of it. It must run as a service, or
  // as this process's user (the service in console mode).
  return IsServiceOrSameUser(processId);
}

}  // namespace dw::framework
