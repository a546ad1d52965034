// The handlers of one edition's service; see EditionService.h.
#include "EditionService.h"

#include <shellapi.h>

#include "pipes/ClientsList.h"
#include "OsUnit.h"
#include "ProductRegistry.h"
#include "RegistryText.h"
#include "ServiceManager.h"
#include "ServiceState.h"
#include "FolderProtection.h"
#include "ServiceStopSignal.h"

namespace dw::service {
namespace {

// Runs one edition of the service. Start takes a named mutex, opens a listener for each pipe and
// signals an event; Stop releases the mutex and gives each listener thread up to ten seconds to
// end. Pause and Continue suspend and resume the threads of handlers and listeners. The install
// and uninstall steps deal with the service's registry key and its shell extensions.
constexpr DWORD kListenerEndWaitMs = 10000;

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

ScopedKey OpenServiceKey(const std::wstring& serviceName) {
  ScopedKey key;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName).c_str(), 0,
                KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive());
  return key;
}

bool WriteString(HKEY key, const wchar_t* name, const std::wstring& value, DWORD type) {
  // The byte count includes the terminating null, which a registry string is expected to carry:
  // "ab" is stored as 6 bytes.
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The threads of every client handler, then of every listener.
std::vector<HANDLE> ServiceThreads(const std::vector<std::shared_ptr<TListener>>& listeners) {
  std::vector<HANDLE> threads;
  for (const auto& connection : ClientsList().Snapshot()) {
    if (connection->HandlerThread) threads.push_back(connection->HandlerThread.Get());
  }
  for (const auto& listener : listeners) threads.push_back(listener->Thread());
  return threads;
}

}  // namespace

void QuoteImagePath(const std::wstring& serviceName, bool writeDescription) {
  ScopedKey key = OpenServiceKey(serviceName);
  if (!key) return;
  DWORD type = REG_EXPAND_SZ;
  wchar_t path[4096] = {};
  // One character is held back from the zero-filled buffer, so the path ends in a null even if the
  // stored value does not.
  DWORD bytes = sizeof(path) - sizeof(wchar_t);
  // A path that is empty or already quoted is left alone, so repeated starts do not pile up
  // quotes. The type read here is written back, which keeps an expandable path expandable.
  if (RegQueryValueExW(key.Get(), L"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) == ERROR_SUCCESS &&
      path[0] != L'"' && path[0] != 0) {
    WriteString(key.Get(), L"ImagePath", L"\"" + std::wstring(path) + L"\"", type);
  }
  if (writeDescription) WriteString(key.Get(), L"Description", kServiceDescription, REG_SZ);
}

void TEditionService::RegisterShellExtensions(bool unregister) {
  const auto& libraries = edition_.ShellExtensions;
  for (size_t i = 0; i < libraries.size(); ++i) {
    // The 64-bit library only on 64-bit Windows (kind 9).
    if (i == 1 && ServiceState().OsKind != 9) break;
    const std::wstring parameters =
        std::wstring(unregister ? L"/s /u " : L"/s ") + L"\"" + ServiceState().AppDir + libraries[i] + L"\"";
    // ShellExecuteW does not wait for regsvr32, so the registration may still be running when this
    // method returns.
    ShellExecuteW(nullptr, nullptr, L"regsvr32", parameters.c_str(), nullptr, SW_SHOWNORMAL);
  }
}

void TEditionService::AfterInstall(bool shellExtension) {
  QuoteImagePath(edition_.ServiceName, true);
  if (shellExtension) RegisterShellExtensions(false);
  StartServiceAndOpenUp(edition_.ServiceName);
}

void TEditionService::BeforeUninstall(bool shellExtension) {
  StopServiceIfRunning(edition_.ServiceName);
  if (shellExtension) RegisterShellExtensions(true);
}

bool TEditionService::Start() {
  SetProductKey(edition_.ProductKey);
  QuoteImagePath(edition_.ServiceName, false);
  if (ScopedKey key = OpenServiceKey(edition_.ServiceName)) RegDeleteValueW(key.Get(), L"RebootMessage");
  ReconfigureService(edition_.ServiceName);

  // The listeners end on this signal, which no other process can set or take.
  const HANDLE stop = ServiceStopSignal(edition_.ServiceName);
  if (!stop || !ResetEvent(stop)) return false;
  // Only a sign for other programs: taken within a bound, and the service runs without it when a
  // program that made the name first keeps it.
  mutex_.Acquire(Lower(std::wstring(edition_.ServiceName) + L"_service"));
  // An older setup may have left them open to users.
  ProtectSuiteFolders(edition_.ProductKey, ServiceState().AppDir, false);

  for (const wchar_t* pipe : edition_.Pipes) {
    if (auto listener = TListener::Create(pipe, edition_.ServiceName)) {
      WaitForSingleObject(listener->Running(), INFINITE);
      // A listener that could not take its pipe name serves nobody; the service does not count it.
      if (!listener->Terminated()) listeners_.push_back(std::move(listener));
    }
  }
  // Only opened, never made or waited on: whoever made it can neither hold up the start nor learn
  // more than that the service runs.
  const std::wstring activated = L"Global\\" + Lower(std::wstring(edition_.ServiceName) + L"_service_activated");
  if (ScopedHandle event{OpenEventW(EVENT_MODIFY_STATE, FALSE, activated.c_str())}) SetEvent(event.Get());
  return !listeners_.empty();
}

void TEditionService::Stop() {
  ShutDown();
  // The listeners wake on the stop signal, close every connection and end.
  if (const HANDLE stop = ServiceStopSignal(edition_.ServiceName)) SetEvent(stop);
  for (const auto& listener : listeners_) WaitForSingleObject(listener->Thread(), kListenerEndWaitMs);
  listeners_.clear();
  // Last, so that a program waiting for the mutex to come free finds the service done.
  mutex_.Release();
}

void TEditionService::Pause() {
  // Windows counts suspensions per thread, so each Pause needs one matching Continue.
  for (HANDLE thread : ServiceThreads(listeners_)) SuspendThread(thread);
}

void TEditionService::Continue() {
  for (HANDLE thread : ServiceThreads(listeners_)) ResumeThread(thread);
}

}  // namespace dw::service
