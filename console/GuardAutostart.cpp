// The guard's autostart value; see GuardAutostart.h.
#include "GuardAutostart.h"

#include <windows.h>

#include "ConsoleValues.h"
#include "ProductStore.h"

namespace dw::console {

std::wstring ReadAutostartValue() { return store::ReadRunValue(); }

bool AutostartIsSet(const std::wstring& guardPath) {
  return PlainFileExists(guardPath) && IsAutostartCommand(ReadAutostartValue(), guardPath);
}

AutostartResult StoreAutostart(bool wanted, const std::wstring& guardPath) {
  if (wanted && PlainFileExists(guardPath)) {
    if (store::WriteRunValue(AutostartCommand(guardPath))) return AutostartResult::On;
    // A command the store did not take must not leave an older one behind.
    store::DeleteRunValue();
    return AutostartResult::NotStored;
  }
  return store::DeleteRunValue() ? AutostartResult::Off : AutostartResult::NotStored;
}

bool PlainFileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace dw::console
