// The decisions behind the suite's rights, through their seam: where a module comes from, how a
// process is judged from its image and modules, and which right each judgement and caller holds.
// Wine runs every process as one administrator and ignores the client's token in pipe
// impersonation, so whether a non-administrator may end clients (73), run regsvr32 (74), write
// rules or restart the service is shown here, on the decision, rather than end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipes/SuiteVerification.h"

namespace dw::service {
namespace {

TTrustedFolders Folders() {
  TTrustedFolders folders;
  folders.Program = L"C:\\Program Files\\Vantrel DialWard\\";
  folders.Windows = L"C:\\WINDOWS\\";
  folders.System = {L"C:\\WINDOWS\\system32\\", L"C:\\WINDOWS\\SysWOW64\\"};
  folders.SideBySide = {L"C:\\WINDOWS\\WinSxS\\"};
  folders.AdministratorInstalled = {L"C:\\Program Files\\", L"C:\\Program Files (x86)\\"};
  return folders;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(ModuleOrigins, ByTheFolderTheModuleLiesIn) {
  struct Case {
    std::wstring path;
    ModuleOrigin origin;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Vantrel DialWard\\vthook.dll", ModuleOrigin::ProgramFolder},
      {L"c:\\program files\\vantrel dialward\\VTDWSENTRY.EXE", ModuleOrigin::ProgramFolder},
      {L"C:\\WINDOWS\\system32\\kernel32.dll", ModuleOrigin::System},
      {L"C:\\WINDOWS\\SysWOW64\\user32.dll", ModuleOrigin::System},
      {L"C:\\WINDOWS\\twain_32.dll", ModuleOrigin::System},
      {L"C:\\WINDOWS\\WinSxS\\x86_microsoft.windows.common-controls_6595b64144ccf1df\\comctl32.dll",
       ModuleOrigin::System},
      // Administrators' installations: shell extensions, input methods.
      {L"C:\\Program Files\\Archiver\\shellext.dll", ModuleOrigin::AdministratorInstalled},
      {L"C:\\Program Files (x86)\\Input\\ime.dll", ModuleOrigin::AdministratorInstalled},
      {L"C:\\WINDOWS\\system32\\IME\\IMEJP10\\imjptip.dll", ModuleOrigin::AdministratorInstalled},
      {L"C:\\WINDOWS\\system32\\wbem\\fastprox.dll", ModuleOrigin::AdministratorInstalled},
      // Places users can write, and names that are no plain path.
      {L"C:\\Documents and Settings\\mallory\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\WINDOWS\\Temp\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\WINDOWS\\system32\\spool\\drivers\\color\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\WINDOWS\\system32\\Tasks\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\Program Files\\Vantrel DialWard\\Languages\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\Program Files\\Vantrel DialWard\\..\\..\\Users\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\WINDOWS\\system32\\.\\..\\Temp\\dialer.dll", ModuleOrigin::UserWritable},
      {L"C:\\Program Files\\Vantrel DialWardX\\dialer.dll", ModuleOrigin::AdministratorInstalled},
      {L"\\\\server\\share\\dialer.dll", ModuleOrigin::UserWritable},
      {L"D:\\dialer.dll", ModuleOrigin::UserWritable},
      {L"dialer.dll", ModuleOrigin::UserWritable},
      {L"", ModuleOrigin::UserWritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(OriginOf(c.path, Folders()), c.origin);
  }
}

TEST(ProcessVerdicts, ASuiteProgramCarryingNothingButItsOwnAndTheSystemsCode) {
  const std::wstring program = L"C:\\Program Files\\Vantrel DialWard\\vtdwsentry.exe";
  const std::vector<std::wstring> clean = {program, L"C:\\WINDOWS\\system32\\ntdll.dll",
                                           L"C:\\WINDOWS\\system32\\kernel32.dll",
                                           L"C:\\Program Files\\Vantrel DialWard\\vthook.dll"};
  auto with = [&](const std::wstring& module) {
    auto modules = clean;
    modules.push_back(module);
    return modules;
  };
  struct Case {
    const char* what;
    TProcessModules process;
    Trust trust;
  };
  const Case cases[] = {
      {"clean", {true, program, clean}, Trust::Suite},
      {"with a shell extension from Program Files",
       {true, program, with(L"C:\\Program Files\\Archiver\\shellext.dll")}, Trust::SuiteWithAddIns},
      {"with a library from the user's profile", {true, program, with(L"C:\\Users\\mallory\\AppData\\x.dll")},
       Trust::Foreign},
      {"with a library from the temporary folder", {true, program, with(L"C:\\WINDOWS\\Temp\\x.dll")},
       Trust::Foreign},
      {"an image outside the program folder",
       {true, L"C:\\Users\\mallory\\vtdwsentry.exe", {L"C:\\Users\\mallory\\vtdwsentry.exe"}}, Trust::Foreign},
      {"an image in a subfolder of the program folder",
       {true, L"C:\\Program Files\\Vantrel DialWard\\Skins\\a.exe", {L"C:\\Program Files\\Vantrel DialWard\\Skins\\a.exe"}},
       Trust::Foreign},
      {"a module list that could not be read", {false, program, clean}, Trust::Foreign},
      {"a module list without its image", {true, program, {L"C:\\WINDOWS\\system32\\ntdll.dll"}}, Trust::Foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeProcess(c.process, Folders()), c.trust);
  }
}

TEST(RightsTable, EachRightByCallerAndJudgement) {
  struct Case {
    Right right;
    const char* name;
    // Granted to: a standard user with a clean suite program, with add-ins, with foreign code;
    // an administrator with foreign code (or any other program).
    bool suite, addIns, foreign, administratorForeign;
  };
  const Case cases[] = {
      {Right::Monitor, "monitor", true, true, false, false},
      {Right::WriteRulesAndSettings, "rules and settings", true, true, false, true},
      {Right::StartUpdateJob, "update job", true, true, false, true},
      {Right::RestartService, "restart", true, true, false, true},
      {Right::QueryProcesses, "process queries", true, true, false, false},
      {Right::EndClients, "end clients", false, false, false, true},
      {Right::RegisterServer, "regsvr32", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Grants(c.right, false, Trust::Suite), c.suite);
    EXPECT_EQ(Grants(c.right, false, Trust::SuiteWithAddIns), c.addIns);
    EXPECT_EQ(Grants(c.right, false, Trust::Foreign), c.foreign);
    EXPECT_EQ(Grants(c.right, true, Trust::Foreign), c.administratorForeign);
  }
}

}  // namespace
}  // namespace dw::service
