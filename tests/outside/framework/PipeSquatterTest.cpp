// vtframe.dll against a process that took the service's pipe name first: the library does not
// take it for the service and sends it nothing.
#include <gtest/gtest.h>

#include <thread>

#include "FrameworkLibrary.h"

namespace dwtest {
namespace {

TEST(PipeSquatterTest, AnotherProgramServingThePipeNameIsNotTheService) {
  OutsideLibrary dll(L"vtframe.dll");
  ASSERT_TRUE(dll.Loaded());
  FrameworkApi api(dll);
  ASSERT_TRUE(api.Complete());

  dw::ScopedFileHandle pipe(CreateNamedPipeW(L"\\\\.\\PIPE\\VANTREL_DIALWARD_PIPE", PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 40000, 40000,
                                             0, nullptr));
  ASSERT_TRUE(pipe.Valid());
  DWORD received = 0;
  DWORD error = 0;
  std::thread squatter([&] {
    // A client that has come and gone before the squatter waits for it leaves ERROR_NO_DATA.
    if (!ConnectNamedPipe(pipe.Get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      error = GetLastError();
      return;
    }
    char buffer[512];
    // Ends when the client closes its end: with the bytes it wrote, or none.
    if (!ReadFile(pipe.Get(), buffer, sizeof buffer, &received, nullptr)) error = GetLastError();
  });

  EXPECT_FALSE(api.IsPipeReady());
  squatter.join();
  EXPECT_EQ(received, 0u);
  EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) << error;

  // Nothing was sent, so a masked value is written to the registry by the process itself.
  TestProductKey key;
  EXPECT_TRUE(api.WriteBinaryKey(key.Key().c_str(), L"V", L"|x|"));
  EXPECT_EQ(Take(api.ReadBinaryKey(key.Key().c_str(), L"V"), api.FreeMemPWideChar), L"|x|");
}

}  // namespace
}  // namespace dwtest
