#include "ServiceState.h"

#include "OsUnit.h"

namespace dw::service {
namespace {

std::wstring ProgramPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

TServiceState::TServiceState() {
  const std::wstring path = ProgramPath();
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
