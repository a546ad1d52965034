// A program folder of its own for each run of the real vtswap.exe: the tool (and any other
// program the test puts beside it) copied from the test's folder into a scratch tree, with the
// waiting updates that the build made (fixtures\) copied where the test wants them.
#pragma once

#include <windows.h>

#include <string>

#include "RunProcess.h"
#include "ScratchFolder.h"

namespace dwtest {

// Copies a folder tree; false when anything could not be copied.
inline bool CopyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((from + L"\\*").c_str(), &found));
  if (!find) return false;
  bool copied = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring source = from + L"\\" + name;
    const std::wstring target = to + L"\\" + name;
    copied &= (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyTree(source, target)
                                                                  : CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
  } while (FindNextFileW(find.Get(), &found));
  return copied;
}

class SwapFolders {
 public:
  // root\program\ holds vtswap.exe.
  SwapFolders() {
    ok_ = root_.Created() && CreateDirectoryW(Program().c_str(), nullptr) &&
          CopyFileW((dw::test::ProgramFolder() + L"vtswap.exe").c_str(), (Program() + L"\\vtswap.exe").c_str(), FALSE);
  }

  bool Ok() const { return ok_; }
  std::wstring Root() const { return root_.Path(); }
  std::wstring Program() const { return root_ / L"program"; }
  std::wstring InProgram(const std::wstring& name) const { return Program() + L"\\" + name; }

  // Copies the build's fixture folder `name` to `target`.
  static bool CopyFixture(const std::wstring& name, const std::wstring& target) {
    return CopyTree(dw::test::ProgramFolder() + L"fixtures\\" + name, target);
  }

  // Runs the tool with these arguments and waits for it; its exit code.
  DWORD Run(const std::wstring& arguments) const {
    const auto run = dw::test::RunProcess(L"\"" + InProgram(L"vtswap.exe") + L"\" " + arguments, 120000);
    return run.started ? run.exitCode : 0xFFFFFFFF;
  }

 private:
  TempFolder root_;
  bool ok_ = false;
};

}  // namespace dwtest
