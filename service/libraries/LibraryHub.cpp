// The libraries the service loads for its clients and the slots of their exports; see LibraryHub.h.
#include "LibraryHub.h"

#include <map>
#include <mutex>
#include <span>

#include "CoreApi.h"
#include "EngineApi.h"
#include "ExportList.h"
#include "QuarantineApi.h"
#include "VtRefreshApi.h"
#include "host/ServiceState.h"

namespace dw::service {
namespace {

// The slots each library fills when a client loads it. The quarantine exports are filled by the
// engine and by the quarantine library; the later load wins.
constexpr const char* kQuarantineSlots[] = {
    "GetSignatureCount", "RefreshQuarantineList", "GetQuarantineListSize", "SetQuarantineDirectoryPath",
    "GetQuarantineList_Date", "RestoreQuarantineEntry", "RemoveInfection", "QuarantineList_RemoveBackup",
    "GetQuarantineList_InfectionType", "GetQuarantineList_InfectionPath", "GetQuarantineList_InfectionName",
    "GetQuarantineList_InfectionRisk", "GetQuarantineList_SubmitDate", "SetQuarantineList_SubmitStatus",
    "PackSubmitFile", "GetQuarantineList_FileSize", "SetTemporaryDirectoryPath", "LoadSignatureDatabase",
    "FreeMemQuarantine"};
constexpr const char* kEngineSlots[] = {
    "ScanDirectory", "ScanFile", "ScanMemory", "ScanRegistry", "ScanTraces", "ScanCookies", "ScanIECookies",
    "ScanMozillaCookies", "Init", "SetScanSettings", "GetScanSettings", "SetDatabaseDirectoryPath",
    "SetInfectionFilter", "ClearWhiteList", "AddItemToWhiteList", "SetExtensionList", "ResetExtensionList",
    "GetExtensionList", "SetExcludeExtensionList", "ResetExcludeExtensionList", "GetExcludeExtensionList",
    "ScanFileW", "LoadFalsePositives", "SetParserFilePath", "DialerFileScan", "FreeUnPackingLibraries",
    "SetCompressedFileSize", "ScanFileExW", "SetMessageHandler", "SetInfectionHandler", "SelectSettingsProfile",
    "ReleaseSettingsProfile"};
constexpr const char* kQuarantineLogSlots[] = {
    "SetQuarantineLog", "GetQuarantineLogSize", "GetQuarantineLog_Date", "GetQuarantineLog_Event",
    "GetQuarantineLog_InfectionType", "GetQuarantineLog_InfectionPath", "GetQuarantineLog_InfectionName",
    "GetQuarantineLog_InfectionRisk", "QuarantineLog_RemoveItem", "QuarantineLog_Clear", "SetQuarantineLogIntegrity"};
// SetUsedLibrary is the one name here that may be absent from the public list. Its slot gets a
// null function, so PinExport hands back an empty pin for it.
constexpr const char* kUpdateSlots[] = {
    "SetUpdateTemporaryPath", "SetUpdateLog", "SetReplaceList", "SetRegistryKey", "GetUpdateLogSize",
    "GetUpdateLog_AutoUpdate", "GetUpdateLog_Started", "GetUpdateLog_Finished", "GetUpdateLog_FilesCount",
    "GetUpdateLog_TotalSize", "GetUpdateLog_Result", "GetUpdateLog_DetailsID", "GetUpdateLog_Details",
    "GetUpdateLog_ModulesID", "GetUpdateLog_Modules", "UpdateLog_RemoveItem", "UpdateLog_Clear",
    "SetUpdateLogIntegrity", "SetUsedLibrary", "ThPutSuspectFile", "ThGetIniFile", "ThGetString", "ThGetStatus",
    "ThGetCustomUpdate", "TerminateUpdateThread", "GetPolicy", "ThGetPolicy", "GetCustomUpdate",
    "SetUpdateHandler", "FreeMemUpdate"};
constexpr const char* kCoreSlots[] = {"StartIDS", "StopIDS", "CheckFileLayoutW", "RegisterCallback",
                                      "RegisterOnExecCallback"};

// Every slot names an export of its library's public list (but the one no library fills).
template <size_t N, size_t M>
constexpr bool AllListed(const char* const (&slots)[N], const char* const (&listed)[M]) {
  for (const char* slot : slots) {
    // Only kSlotNoLibraryFills passes without being listed. Any other unlisted or misspelt name
    // makes the result false, and the static_asserts below then stop the build.
    if (!ListsExport(listed, slot) && slot != kSlotNoLibraryFills) return false;
  }
  return true;
}
// The shared names must stand in both lists, because a release can move such a slot from one of
// these libraries to the other.
static_assert(AllListed(kQuarantineSlots, engine::Exports::kNames) &&
              AllListed(kQuarantineSlots, quarantine::Exports::kNames));
static_assert(AllListed(kEngineSlots, engine::Exports::kNames));
static_assert(AllListed(kQuarantineLogSlots, quarantine::Exports::kNames));
static_assert(AllListed(kUpdateSlots, update::Exports::kNames));
static_assert(AllListed(kCoreSlots, core::Exports::kNames));

// File is appended to the program folder to give a full path. The spans only view the constant
// arrays above, which last as long as the process.
struct LibraryInfo {
  const wchar_t* File;
  std::span<const char* const> Own;
  std::span<const char* const> Shared;
};

const LibraryInfo& Info(Library library) {
  static const LibraryInfo engine{L"engine.dll", kEngineSlots, kQuarantineSlots};
  static const LibraryInfo quarantine{L"quarantine.dll", kQuarantineLogSlots, kQuarantineSlots};
  static const LibraryInfo update{L"vtrefresh.dll", kUpdateSlots, {}};
  static const LibraryInfo core{L"core.dll", kCoreSlots, {}};
  switch (library) {
    case Library::Engine: return engine;
    case Library::Update: return update;
    case Library::Core: return core;
    // Quarantine is served here, as would be a value outside the enum.
    default: return quarantine;
  }
}

// Both null means empty. A library lacking the export leaves Function null with Owner set;
// PinExport treats that as empty too.
struct Slot {
  void* Function = nullptr;
  HMODULE Owner = nullptr;
};

// Lock guards both maps. Slots are emptied but their entries are not erased, so a name stays in
// the map once a library has filled it.
struct Hub {
  std::mutex Lock;
  std::map<std::string, Slot> Slots;
  std::map<HMODULE, int> Holders;  // clients holding each loaded library
};

Hub& TheHub() {
  static Hub hub;
  return hub;
}

// Library state of the process, asked under the hub's lock: modules that clients still hold.
void RefillFromOthers(Hub& hub, const std::string& name, HMODULE leaving) {
  // The name is already a key when ReleaseLibraryForClient calls this, so the lookup adds nothing
  // to the map being walked there.
  Slot& slot = hub.Slots[name];
  slot = {};
  for (const auto& [module, holders] : hub.Holders) {
    if (module == leaving || holders <= 0) continue;
    // The loop does not stop at the first match: if several held libraries have the export, the
    // last in the map's handle order wins, whatever order they were loaded in. With no match the
    // slot stays empty.
    if (void* function = BindProc<void*>(module, name.c_str())) slot = {function, module};
  }
}

}  // namespace

PinnedExport::~PinnedExport() {
  // Gives back the reference PinExport took. If the clients have released the library meanwhile,
  // this can be the call that unloads it, so the function pointer must not be used after the pin
  // has gone.
  if (module_) FreeLibrary(module_);
}

// The source is left null, so its destructor frees nothing and the reference is given back once.
PinnedExport::PinnedExport(PinnedExport&& other) noexcept
    : function_(std::exchange(other.function_, nullptr)), module_(std::exchange(other.module_, nullptr)) {}

HMODULE LoadLibraryForClient(Library library) {
  const LibraryInfo& info = Info(library);
  // Each successful LoadLibraryW adds a loader reference, even for a module already loaded. Should
  // another client's release bring Holders to zero before the lock is taken here, that reference
  // keeps the module mapped, and the slots are filled again below.
  HMODULE module = LoadLibraryW((ServiceState().AppDir + info.File).c_str());
  if (!module) return nullptr;
  Hub& hub = TheHub();
  std::lock_guard guard(hub.Lock);
  ++hub.Holders[module];
  for (const auto& names : {info.Own, info.Shared}) {
    // Overwrites whatever the slot held. If client A loads the engine and client B then loads
    // quarantine, the shared slots point into quarantine.dll for A's calls as well.
    for (const char* name : names) hub.Slots[name] = {BindProc<void*>(module, name), module};
  }
  return module;
}

void ReleaseLibraryForClient(Library, HMODULE module) {
  if (!module) return;
  Hub& hub = TheHub();
  std::lock_guard guard(hub.Lock);
  // Only the last holder's release touches the slots. With two clients on quarantine.dll the count
  // goes 2, 1 and nothing else changes; at 0 each slot it owns is emptied or, where the engine is
  // still held and has the export, pointed there.
  if (--hub.Holders[module] <= 0) {
    hub.Holders.erase(module);
    for (auto& [name, slot] : hub.Slots) {
      if (slot.Owner == module) RefillFromOthers(hub, name, module);
    }
  }
  // Must follow the clearing of the slots and stay under the lock, or PinExport could find an
  // address in an unloaded module. While a pin is out, the module stays loaded until that pin
  // goes.
  FreeLibrary(module);
}

PinnedExport PinExport(const std::string& name) {
  Hub& hub = TheHub();
  std::lock_guard guard(hub.Lock);
  const auto found = hub.Slots.find(name);
  if (found == hub.Slots.end() || !found->second.Function) return {};
  HMODULE pinned = nullptr;
  // Finds the module from the function's address and raises its reference count. The lock, held
  // since the lookup, keeps a release from unloading the library between finding the address and
  // pinning it.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(found->second.Function),
                          &pinned)) {
    return {};
  }
  return PinnedExport(found->second.Function, pinned);
}

TClientLibraries::~TClientLibraries() {
  // The array index is the Library value, so the arrays must have room for each enumerator.
  // Entries never loaded are null and are skipped by the release.
  for (size_t i = 0; i < modules_.size(); ++i) ReleaseLibraryForClient(static_cast<Library>(i), modules_[i]);
}

bool TClientLibraries::Load(Library library) {
  const auto index = static_cast<size_t>(library);
  if (asked_[index]) return false;
  // Set before the attempt, so a failed load is not tried again for this client. Load returns
  // false both then and for a repeated request; Has tells the two apart.
  asked_[index] = true;
  modules_[index] = LoadLibraryForClient(library);
  return modules_[index] != nullptr;
}

}  // namespace dw::service
