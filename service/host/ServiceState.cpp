// What the whole service process shares; see ServiceState.h.
#include "ServiceState.h"

#include "OsUnit.h"
#include "FileSystem.h"

namespace dw::service {
// Fills the state the process shares once, on the first call to ServiceState, from the program's
// own path and the system.
TServiceState::TServiceState() {
  const std::wstring path = ProgramPath();
  // The trailing backslash is kept, "C:\App\svc.exe" giving "C:\App\", so file names can be
  // appended directly.
  AppDir = path.substr(0, path.find_last_of(L'\\') + 1);
  OwnPathUpper = path;
  CharUpperBuffW(OwnPathUpper.data(), static_cast<DWORD>(OwnPathUpper.size()));
  OnRemovableDrive = path.size() > 2 && path[1] == L':' && GetDriveTypeW(path.substr(0, 3).c_str()) == DRIVE_REMOVABLE;
  OsKind = GetOperatingSystem();
  WhiteList.Load();
}

TServiceState& ServiceState() {
  static TServiceState state;
  return state;
}

}  // namespace dw::service
