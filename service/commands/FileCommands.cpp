// Commands about files and folders: the signature load (20), "regsvr32" for the suite's own
// libraries (74, administrators only), the files monitor (83 to 86, the verified monitors only), and the missing-files and changed-files checks of
// an installation (95, 96).
#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <sstream>

#include "BehaviorEvents.h"
#include "callbacks/ServiceCallbacks.h"
#include "CommandGroups.h"
#include "FilesMonitor.h"
#include "Handle.h"
#include "Hash.h"
#include "MachineKey.h"
#include "RegistryBounds.h"
#include "RegistryText.h"
#include "host/ServiceState.h"
#include "Values.h"
#include "EngineApi.h"
#include "FileSystem.h"
#include "libraries/LibraryHub.h"
#include "pipes/ClientIdentity.h"

namespace dw::service {
namespace {

// Answers the commands that load signatures, register a library, control the files monitor and
// check an installation's files. RunFileCommand picks the case, and the helpers above it do the
// path and registry work. File names are joined directly to AppDir, which therefore has to end in
// a backslash. The folder, missing-files and changed-files checks keep a TClientIdentity in scope
// while they open things, so the client's rights apply; registration instead limits the library to
// the service's folder and the switches to a fixed set.
bool FileExists(const std::wstring& path) { return IsExistingFile(path); }

// Whether the client may list the folder itself: the service watches only folders its client could.
bool ClientCanList(const TCommandContext& context, const std::wstring& folder) {
  // Has to live until CreateFileW has returned, because the open is the access check itself.
  const TClientIdentity client(context.Connection->ControlHandle());
  if (!client.Acting()) return false;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it the call fails
  // for directories.
  const ScopedFileHandle opened(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return opened.Valid();
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  // GetFullPathNameW returns 0 on failure and the size it needs when the buffer of 1040 characters
  // is too small, so both cases give the empty text.
  return length == 0 || length >= std::size(full) ? std::wstring() : std::wstring(full, length);
}

// Only the switches the suite passes: silent registration and removal.
bool AreSuiteSwitches(const std::wstring& switches) {
  std::wistringstream words(switches);
  for (std::wstring word; words >> word;) {
    if (_wcsicmp(word.c_str(), L"/s") != 0 && _wcsicmp(word.c_str(), L"/u") != 0) return false;
  }
  return true;
}

// A library of the service's own folder, named by its file name or full path.
std::wstring OwnLibrary(const std::wstring& library) {
  std::wstring name = library;
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  const std::wstring folder = ServiceState().AppDir;
  // A bare name is looked up in the service's folder; one with a backslash is resolved first, so
  // ".." parts are gone before the folder comparison. That comparison takes all up to the last
  // backslash, so a library in a subfolder is refused.
  const std::wstring path = FullPath(name.find(L'\\') == std::wstring::npos ? folder + name : name);
  const size_t slash = path.find_last_of(L'\\');
  if (path.empty() || slash == std::wstring::npos || !FileExists(path)) return {};
  if (_wcsicmp(path.substr(0, slash + 1).c_str(), folder.c_str()) != 0) return {};
  return path;
}

std::wstring MissingFiles(const std::wstring& list) {
  std::wstring missing;
  size_t start = 0;
  // The bound includes the size, so a list ending in a bar gets one more round with an empty name,
  // which is skipped. If both files are missing, "a.dll||b.dll" gives "a.dll,b.dll".
  while (start <= list.size()) {
    const size_t bar = list.find(L'|', start);
    const std::wstring name = list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
    if (!name.empty() && !FileExists(ServiceState().AppDir + name)) missing += (missing.empty() ? L"" : L",") + name;
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return missing;
}

bool AnyFileChanged(const std::wstring& keyPath) {
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CanonicalKeyPath(keyPath).c_str(), 0, KEY_QUERY_VALUE, key.Receive()) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The listing is bounded as command 6's is: a key with very many values cannot hold the handler.
  bool changed = false;
  ForEachValueName(key.Get(), [&](const std::wstring& name) {
    const std::wstring file = ServiceState().AppDir + name;
    if (!FileExists(file)) return true;
    std::wstring record = MaskText(ReadBinaryUnits(key.Get(), name.c_str()));
    const std::wstring stored = NextField(record);
    changed = _wcsicmp(stored.c_str(), FileMd5Text(file).c_str()) != 0;
    return !changed;
  });
  return changed;
}

std::shared_ptr<TFilesMonitor> FilesMonitor() { return TFilesMonitor::Current(); }

// The files monitor is the guards': its events are questions to them, and the folders it watches
// are what they protect. Judged again at each request.
bool IsVerifiedMonitor(const TCommandContext& context) {
  return context.Connection->NamesMonitor() && context.Connection->Holds(Right::Monitor);
}

// regsvr32 runs as the service: administrators only.
bool MayRegisterServers(const TCommandContext& context) {
  const TClientIdentity client(context.Connection->ControlHandle());
  return Grants(Right::RegisterServer, client.IsAdministrator(), context.Connection->KnownTrust());
}

}  // namespace

std::optional<std::wstring> RunFileCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::LoadSignaturesOnce: {
      // One load at a time, under a lock of its own: the connections' list stays free meanwhile.
      static std::mutex loading;
      std::lock_guard guard(loading);
      const auto count = DW_PIN_EXPORT(engine, GetSignatureCount);
      const uint32_t loaded = count ? count() : 0;
      if (loaded != 0) return UnsignedReply(loaded);
      const auto load = DW_PIN_EXPORT(engine, LoadSignatureDatabase);
      return SignedReply(load ? load() : 0);
    }
    case Command::RegisterServer: {
      if (!MayRegisterServers(context)) return BoolReply(false);
      const std::wstring library = OwnLibrary(Argument(arguments, 1));
      const std::wstring& switches = Argument(arguments, 2);
      if (library.empty() || !AreSuiteSwitches(switches)) return BoolReply(false);
      const std::wstring parameters = switches + (switches.empty() ? L"" : L" ") + L"\"" + library + L"\"";
      ShellExecuteW(nullptr, nullptr, L"regsvr32", parameters.c_str(), nullptr, SW_SHOWNORMAL);
      return BoolReply(true);
    }
    case Command::StartFilesMonitor:
      if (IsVerifiedMonitor(context) && !FilesMonitor()) TFilesMonitor::Start(&OnFMCallBack);
      return std::wstring();
    case Command::AddMonitoredFolder: {
      const auto monitor = IsVerifiedMonitor(context) ? FilesMonitor() : nullptr;
      const std::wstring& folder = Argument(arguments, 1);
      return BoolReply(monitor && ClientCanList(context, folder) && monitor->AddFolder(folder));
    }
    case Command::RemoveMonitoredFolder: {
      const auto monitor = IsVerifiedMonitor(context) ? FilesMonitor() : nullptr;
      return BoolReply(monitor && monitor->RemoveFolder(Argument(arguments, 1)));
    }
    case Command::StopFilesMonitor: {
      const auto monitor = IsVerifiedMonitor(context) ? FilesMonitor() : nullptr;
      return BoolReply(monitor && monitor->Stop());
    }
    case Command::MissingFiles: {
      // The client's own rights for the files it names.
      const TClientIdentity client(context.Connection->ControlHandle());
      return client.Acting() ? MissingFiles(Argument(arguments, 1)) : std::wstring();
    }
    case Command::FilesChanged: {
      const TClientIdentity client(context.Connection->ControlHandle());
      return BoolReply(client.Acting() && AnyFileChanged(Argument(arguments, 1)));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
