// A host that started interception and went away without stopping it (ended from outside): the
// hooked processes have no queue left to ask. A dial is denied after the bound, every other event
// keeps the answer it was sent with (allowed), and the processes go on to their normal end.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Handle.h"
#include "HookReady.h"
#include "HostileQueueSupport.h"

namespace {

using namespace hostile;

TEST(HostileQueueHostGone, DialIsDeniedAndOtherEventsKeepTheirAnswer) {
  const std::wstring ready = UniqueName(L"ready");
  const std::wstring go = UniqueName(L"go");
  const dw::ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
  const dw::ScopedHandle actNow(CreateEventW(nullptr, TRUE, FALSE, go.c_str()));
  Started host(Attacker(L"host \"" + SuiteFolder() + L"core.dll\" " + ready));
  ASSERT_EQ(WaitForSingleObject(started.Get(), kLimitMs), WAIT_OBJECT_0) << host.Output();

  const Started dialer(Actor(L"dial 1 after=" + go));
  const Started writer(Actor(L"autostart 1 after=" + go));
  ASSERT_TRUE(dw::test::AwaitHookReady(dialer.Id(), kLimitMs)) << dialer.Output();
  ASSERT_TRUE(dw::test::AwaitHookReady(writer.Id(), kLimitMs)) << writer.Output();
  host.End();
  ASSERT_FALSE(host.Running());
  SetEvent(actNow.Get());

  EXPECT_EQ(dialer.ExitCode(), kActorNormalExit) << dialer.Output();
  EXPECT_EQ(dialer.Printed("dial"), kDialDenied) << dialer.Output();
  EXPECT_EQ(writer.ExitCode(), kActorNormalExit) << writer.Output();
  EXPECT_EQ(writer.Printed("autostart"), 0) << "the autostart write keeps its preset allow: " << writer.Output();
}

}  // namespace
