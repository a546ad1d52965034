// vtframe.dll: the client end of one instance of the service's pipe, in message mode.
//
// Every transfer is overlapped and waits for its completion or for the cancel event, whichever
// comes first: a service that dies breaks the pipe and so ends the wait, and the library's own
// shut-down ends it through the cancel event. Only the thread that started a transfer cancels it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "Handle.h"

namespace dw::framework {

class PipeChannel {
 public:
  // Opens the pipe for reading and writing in message mode. Waits a bounded time while every
  // instance is busy.
  bool Open(const std::wstring& pipeName);
  void Close() { pipe_.Reset(); }
  bool IsOpen() const { return pipe_.Valid(); }
  HANDLE Get() const { return pipe_.Get(); }

  // One message of UTF-16 units without terminator; false on failure or cancel.
  bool Write(const std::wstring& units, HANDLE cancel, DWORD milliseconds = INFINITE);
  // One whole message; no value on failure, cancel, time-out or a message of 1 MiB or more.
  std::optional<std::wstring> Read(HANDLE cancel, DWORD milliseconds = INFINITE);

 private:
  // Waits for a transfer started on `overlapped`; the bytes moved, or no value.
  std::optional<DWORD> Finish(OVERLAPPED& overlapped, BOOL started, HANDLE cancel, DWORD milliseconds);

  ScopedFileHandle pipe_;
  ScopedHandle event_;
};

}  // namespace dw::framework
