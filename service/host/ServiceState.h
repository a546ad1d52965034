// What the whole service process shares: its folder and path, the whitelist, the alert lock and
// the owner of the running update job. Made once, at the first use, before any client is served.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "WhiteList.h"

namespace dw::service {

inline constexpr LONG kNoUpdateOwner = -1;

struct TServiceState {
  TServiceState();

  std::wstring AppDir;        // folder of the program, trailing backslash
  std::wstring OwnPathUpper;  // the program's full path, upper-cased
  bool OnRemovableDrive = false;
  uint8_t OsKind = 0;
  TWhiteList WhiteList;
  // Held from choosing a monitor until its answer, so that questions reach users one at a time.
  std::mutex AlertLock;
  // Thread id of the handler whose request started the running update job; kNoUpdateOwner when none.
  std::atomic<LONG> UpdateOwner{kNoUpdateOwner};
};

TServiceState& ServiceState();

}  // namespace dw::service
