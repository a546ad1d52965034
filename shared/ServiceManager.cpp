// Service control manager wrapper and the install and start-time service routines; see
// ServiceManager.h.
#include "ServiceManager.h"


#include <cstdint>

#include "Trace.h"

namespace dw {
namespace {

struct ServiceLockTraits {
  using Type = SC_LOCK;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type lock) { return lock != nullptr; }
  static void Close(Type lock) { UnlockServiceDatabase(lock); }
};
using ScopedServiceLock = UniqueResource<ServiceLockTraits>;

// Own process (0x10) and allowed to interact with the desktop (0x100).
constexpr DWORD kInteractiveOwnProcess = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
constexpr DWORD kFirstConfigBufferSize = 4096;
constexpr DWORD kRestartActionCount = 3;

// "." names the local machine, which the manager expects as no name at all.
const wchar_t* MachineArgument(const std::wstring& machineName) {
  return machineName.empty() || machineName == L"." ? nullptr : machineName.c_str();
}

// The security descriptor of a service with its access list, in a buffer the caller owns.
ScopedLocalMemory QueryDaclDescriptor(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return {};
  ScopedLocalMemory buffer(LocalAlloc(LMEM_FIXED, needed));
  if (!buffer) return {};
  if (!QueryServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, buffer.Get(), needed,
                                  &needed)) {
    return {};
  }
  return buffer;
}

bool WriteDacl(SC_HANDLE service, ACL* dacl) {
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
  if (!SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE)) return false;
  return SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, &descriptor) != FALSE;
}

// The service's current type; false when its configuration cannot be read.
bool QueryServiceType(SC_HANDLE service, DWORD& type) {
  DWORD size = kFirstConfigBufferSize;
  ScopedLocalMemory buffer(LocalAlloc(LMEM_FIXED, size));
  if (!buffer) return false;
  DWORD needed = 0;
  if (!QueryServiceConfigW(service, static_cast<QUERY_SERVICE_CONFIGW*>(buffer.Get()), size,
                           &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return false;
    size = needed;
    buffer.Reset(LocalAlloc(LMEM_FIXED, size));
    if (!buffer) return false;
    if (!QueryServiceConfigW(service, static_cast<QUERY_SERVICE_CONFIGW*>(buffer.Get()), size,
                             &needed)) {
      return false;
    }
  }
  type = static_cast<QUERY_SERVICE_CONFIGW*>(buffer.Get())->dwServiceType;
  return true;
}

// Changes only the type; start type, error control and everything else stay as they are.
bool MakeInteractiveOwnProcess(SC_HANDLE service) {
  DWORD type = 0;
  if (!QueryServiceType(service, type)) return false;
  if (type == kInteractiveOwnProcess) return true;
  return ChangeServiceConfigW(service, kInteractiveOwnProcess, SERVICE_NO_CHANGE,
                              SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr) != FALSE;
}

bool SetRestartFailureActions(SC_HANDLE service) {
  SC_ACTION actions[kRestartActionCount];
  for (SC_ACTION& action : actions) {
    action.Type = SC_ACTION_RESTART;
    action.Delay = 0;
  }
  // Empty texts remove a reboot message or command left from before; null would keep them.
  wchar_t none[] = L"";
  SERVICE_FAILURE_ACTIONSW failureActions{};
  failureActions.dwResetPeriod = 0;
  failureActions.lpRebootMsg = none;
  failureActions.lpCommand = none;
  failureActions.cActions = kRestartActionCount;
  failureActions.lpsaActions = actions;
  return ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions) != FALSE;
}

}  // namespace

TServiceManager::~TServiceManager() {
  // The service belongs to the manager's connection, so it goes first.
  FService.Reset();
}

bool TServiceManager::Connect(const std::wstring& machineName, const std::wstring& databaseName,
                              DWORD access) {
  TraceScope scope(L"TServiceManager.Connect", TraceScope::Wording::Short);
  TraceValue(L"MachineName", machineName);
  TraceValue(L"DatabaseName", databaseName);
  TraceValue(L"Access", static_cast<long long>(static_cast<int32_t>(access)));
  FAccess = access;
  FService.Reset();
  FManager.Reset(OpenSCManagerW(MachineArgument(machineName),
                                databaseName.empty() ? nullptr : databaseName.c_str(), access));
  const bool connected = FManager.Valid();
  TraceResult(BoolText(connected));
  return connected;
}

bool TServiceManager::OpenServiceConnection(const std::wstring& serviceName) {
  TraceScope scope(L"TServiceManager.OpenServiceConnection", TraceScope::Wording::Short);
  TraceValue(L"ServiceName", serviceName);
  FService.Reset();
  if (FManager) FService.Reset(OpenServiceW(FManager.Get(), serviceName.c_str(), FAccess));
  const bool opened = FService.Valid();
  TraceResult(BoolText(opened));
  return opened;
}

bool TServiceManager::Stop() {
  if (!FService) return false;
  SERVICE_STATUS status{};
  return ControlService(FService.Get(), SERVICE_CONTROL_STOP, &status) != FALSE;
}

bool TServiceManager::Start() { return Start(0, nullptr); }

bool TServiceManager::Start(DWORD argumentCount, const wchar_t** arguments) {
  if (!FService) return false;
  if (argumentCount > 0 && !arguments) return false;
  return StartServiceW(FService.Get(), argumentCount, arguments) != FALSE;
}

DWORD TServiceManager::State() {
  if (!FService) return 0;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(FService.Get(), &status)) return 0;
  return status.dwCurrentState;
}

bool TServiceManager::StatusProcess(SERVICE_STATUS_PROCESS& status) {
  status = {};
  if (!FService) return false;
  DWORD needed = 0;
  return QueryServiceStatusEx(FService.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof(status), &needed) != FALSE;
}

bool TServiceManager::OpenUpStartRight() {
  if (!FService) return false;
  ScopedLocalMemory descriptor = QueryDaclDescriptor(FService.Get());
  if (!descriptor) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted)) return false;
  // No list, or a null list, already lets everybody start the service.
  if (!present || !dacl) return true;
  StartRightAcl rewritten = AddStartRightToAcl(dacl);
  // Entries changed before a failed lookup are still written: each entry stands on its own.
  if (rewritten.acl && !WriteDacl(FService.Get(), static_cast<ACL*>(rewritten.acl.Get()))) {
    return false;
  }
  return rewritten.ok;
}

StartRightAcl AddStartRightToAcl(const ACL* dacl) {
  StartRightAcl result;
  ACL* source = const_cast<ACL*>(dacl);  // the ACL functions take non-const pointers only
  ACL_SIZE_INFORMATION size{};
  if (!source || !IsValidAcl(source) ||
      !GetAclInformation(source, &size, sizeof(size), AclSizeInformation)) {
    return result;
  }
  // The entries are changed in a copy of the list, in place: each allowing entry that lacks the
  // start right gains it and everything else stays as it was. Merging explicit grants per account
  // instead would rewrite or drop the account's other entries, denials included.
  ScopedLocalMemory copy(LocalAlloc(LMEM_FIXED, source->AclSize));
  if (!copy) return result;
  memcpy(copy.Get(), source, source->AclSize);
  ACL* rewritten = static_cast<ACL*>(copy.Get());
  bool changed = false;
  bool lookupFailed = false;
  for (DWORD index = 0; index < size.AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(rewritten, index, &ace)) return result;
    // Only entries that allow: a denying entry that lacks the start right must stay a denial.
    if (static_cast<const ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Mask & SERVICE_START) continue;
    PSID sid = &allowed->SidStart;
    const std::optional<std::wstring> account = AccountNameOfSid(sid);
    if (!account) {  // a failed lookup ends the step; entries changed so far are kept
      lookupFailed = true;
      break;
    }
    TraceValue(L"Account", *account);
    // Without an account behind the identifier there is nobody to grant the right to.
    if (account->empty() || !IsValidSid(sid)) continue;
    allowed->Mask |= SERVICE_START;
    changed = true;
  }
  result.ok = !lookupFailed;
  if (changed) result.acl = std::move(copy);
  return result;
}

std::optional<std::wstring> AccountNameOfSid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return std::wstring(L"Erroneus SID!");
  try {
    DWORD nameLength = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use = SidTypeUnknown;
    std::wstring name;
    std::wstring domain;
    // The first call asks for the sizes, the second fills the buffers; a third is needed only
    // if the names grew in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
      name.assign(nameLength, L'\0');
      domain.assign(domainLength, L'\0');
      if (LookupAccountSidW(nullptr, sid, nameLength ? name.data() : nullptr, &nameLength,
                            domainLength ? domain.data() : nullptr, &domainLength, &use)) {
        name.resize(wcsnlen(name.c_str(), name.size()));
        return name;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_NONE_MAPPED) return std::wstring();
      if (error != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

DWORD ServiceStateOf(const std::wstring& serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  ScopedServiceHandle service(OpenServiceW(manager.Get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.Get(), &status)) return 0;
  return status.dwCurrentState;
}

bool ServiceHasStarted(DWORD state) {
  return state == SERVICE_RUNNING || state == SERVICE_PAUSE_PENDING || state == SERVICE_PAUSED ||
         state == SERVICE_CONTINUE_PENDING;
}

bool StopServiceIfRunning(const std::wstring& serviceName) {
  TServiceManager manager;
  if (!manager.Connect(L".", L"", SC_MANAGER_ALL_ACCESS)) return false;
  if (!manager.OpenServiceConnection(serviceName)) return false;
  if (manager.State() != SERVICE_RUNNING) return true;
  return manager.Stop();
}

bool StartServiceAndOpenUp(const std::wstring& serviceName) {
  TServiceManager manager;
  if (!manager.Connect(L".", L"", SC_MANAGER_ALL_ACCESS)) return false;
  if (!manager.OpenServiceConnection(serviceName)) return false;
  if (manager.State() != SERVICE_RUNNING && !manager.Start()) return false;
  return manager.OpenUpStartRight();
}

bool ReconfigureService(const std::wstring& serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScopedServiceHandle service(OpenServiceW(manager.Get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
  if (!service) return false;
  // Declared after the handles, so the database is unlocked before they close.
  ScopedServiceLock lock(LockServiceDatabase(manager.Get()));
  if (!lock) return false;
  const bool typeSet = MakeInteractiveOwnProcess(service.Get());
  // The failure actions are set whatever the type step did.
  const bool actionsSet = SetRestartFailureActions(service.Get());
  return typeSet && actionsSet;
}

}  // namespace dw
