// Which services the replacement tool waits on the process of before it starts them again: only a
// service in a process of its own, whose end shows that it let go of everything it held.
#include <gtest/gtest.h>

#include "ServiceRestart.h"

namespace dwtest {
namespace {

TEST(ServiceRestartTest, OnlyAnOwnProcessServiceIsWaitedOnByItsProcess) {
  const struct {
    DWORD type;
    bool ownProcess;
  } cases[] = {
      {SERVICE_WIN32_OWN_PROCESS, true},
      {SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, true},  // the suite's own service
      {SERVICE_WIN32_SHARE_PROCESS, false},
      {SERVICE_WIN32_SHARE_PROCESS | SERVICE_INTERACTIVE_PROCESS, false},
      {SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS, false},
      {SERVICE_KERNEL_DRIVER, false},
      {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dw::swap::HasOwnProcess(c.type), c.ownProcess) << "type " << c.type;
}

}  // namespace
}  // namespace dwtest
