// File name and module list of real processes, and the run-time bound process-status calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <string>
#include <vector>

#include "OsUnit.h"
#include "PeerProcess.h"
#include "PsAPIVista.h"
#include "TestSupport.h"

namespace {

using dwtest::SameTextIgnoringCase;

std::vector<std::wstring> Fields(const std::wstring& barList) {
  std::vector<std::wstring> fields;
  size_t start = 1;
  for (size_t bar = barList.find(L'|', start); bar != std::wstring::npos; bar = barList.find(L'|', start)) {
    fields.push_back(barList.substr(start, bar - start));
    start = bar + 1;
  }
  return fields;
}

std::wstring FileNamePart(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Processes that do not exist: pid 0 is the idle process, which cannot be opened; the other
// is far beyond any id the system hands out. Checked first so the test cannot pass by accident.
const DWORD kMissingProcessIds[] = {0, 0xFFFFFFFC};

bool CanOpen(DWORD processId) {
  return dw::ScopedHandle(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId)).Valid();
}

// The waiting fixture beside this program (on the build's drive) and a copy of it in a folder
// with spaces under the user's temporary folder (on the system drive, another device).
class ProcessFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Created());
    built_ = dwtest::ExeDirectory() + L"os_waiter.exe";
    copied_ = folder_ / L"waiting child copy.exe";
    ASSERT_TRUE(CopyFileW(built_.c_str(), copied_.c_str(), TRUE)) << GetLastError();
  }

  dwtest::TempFolder folder_;
  std::wstring built_;
  std::wstring copied_;
};

TEST_F(ProcessFacts, FilenameIsTheFullPathOfTheRunningExecutable) {
  for (const std::wstring& exe : {built_, copied_}) {
    dwtest::WaitingChild child(exe);
    ASSERT_TRUE(child.Running()) << exe;
    const std::wstring found = dw::GetProcessFilename(child.ProcessId());
    EXPECT_TRUE(SameTextIgnoringCase(dw::LongPath(exe), dw::LongPath(found)))
        << "started " << exe << ", found " << found;
  }
}

TEST_F(ProcessFacts, ModulesListTheExecutableAndNtdll) {
  for (const std::wstring& exe : {built_, copied_}) {
    dwtest::WaitingChild child(exe);
    ASSERT_TRUE(child.Running()) << exe;
    const std::wstring list = dw::GetProcessModules(child.ProcessId());
    ASSERT_GE(list.size(), 2u) << list;
    EXPECT_EQ(L'|', list.front());
    EXPECT_EQ(L'|', list.back());

    bool hasExe = false;
    bool hasNtdll = false;
    for (const std::wstring& module : Fields(list)) {
      EXPECT_NE(L"", module) << list;
      hasExe = hasExe || SameTextIgnoringCase(dw::LongPath(module), dw::LongPath(exe));
      hasNtdll = hasNtdll || SameTextIgnoringCase(FileNamePart(module), L"ntdll.dll");
    }
    EXPECT_TRUE(hasExe) << list;
    EXPECT_TRUE(hasNtdll) << list;
  }
}

TEST_F(ProcessFacts, AChildOfThisUserIsTrustedAndAMissingProcessIsNot) {
  dwtest::WaitingChild child(built_);
  ASSERT_TRUE(child.Running());
  EXPECT_TRUE(dw::IsServiceOrSameUser(child.ProcessId()));
  EXPECT_TRUE(dw::IsServiceOrSameUser(GetCurrentProcessId()));
  for (DWORD missing : kMissingProcessIds) {
    if (missing == 0) continue;  // the idle process belongs to session 0
    EXPECT_FALSE(CanOpen(missing));
    EXPECT_FALSE(dw::IsServiceOrSameUser(missing)) << missing;
  }
}

TEST(ProcessFactsOfMissingProcess, AreEmptyAndBarAlone) {
  for (const DWORD processId : kMissingProcessIds) {
    ASSERT_FALSE(CanOpen(processId)) << processId;
    EXPECT_EQ(L"", dw::GetProcessFilename(processId)) << processId;
    EXPECT_EQ(L"|", dw::GetProcessModules(processId)) << processId;
  }
}

// The image name comes as a device path; converted, it is the path the loader reports.
TEST(PsapiVista, ImageFileNameOfThisProcessConvertsToItsPath) {
  wchar_t image[MAX_PATH] = {};
  const DWORD length = dw::VistaGetProcessImageFileNameW(GetCurrentProcess(), image, MAX_PATH);
  ASSERT_GT(length, 0u) << GetLastError();
  const std::wstring device(image, length);
  EXPECT_EQ(0u, device.rfind(L"\\Device\\", 0)) << device;
  const std::wstring own = dwtest::ModulePath(nullptr);
  EXPECT_TRUE(SameTextIgnoringCase(own, dw::DevicePathToDrivePath(device))) << device;
}

TEST(PsapiVista, ExtendedModuleListStartsWithTheExecutable) {
  DWORD needed = 0;
  ASSERT_TRUE(dw::VistaEnumProcessModulesEx(GetCurrentProcess(), nullptr, 0, &needed, LIST_MODULES_ALL));
  ASSERT_GE(needed, 2 * sizeof(HMODULE));
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  ASSERT_TRUE(dw::VistaEnumProcessModulesEx(GetCurrentProcess(), modules.data(),
                                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                                            LIST_MODULES_ALL));
  EXPECT_EQ(GetModuleHandleW(nullptr), modules[0]);
  bool hasKernel32 = false;
  for (const HMODULE module : modules) hasKernel32 = hasKernel32 || module == GetModuleHandleW(L"kernel32.dll");
  EXPECT_TRUE(hasKernel32);
}

}  // namespace
