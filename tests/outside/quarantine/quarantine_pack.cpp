// Test tool: quarantine_pack <folder> <file> <name> <source> <last update> <note> <sender> <e-mail>
// Quarantines a copy of the file in <folder>\quarantine, packs the entry for submission into
// <folder> with the six texts and prints the package's path. Exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <string>

#include "OutsideExports.h"
#include "QuarantineApi.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 9) {
    fwprintf(stderr, L"usage: quarantine_pack <folder> <file> <name> <source> <last update> <note> <sender> <e-mail>\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  dwtest::OutsideLibrary dll(L"quarantine.dll");
  dwtest::BoundExports<dw::quarantine::Exports> api(dll);
  if (!dll.Loaded() || !api.Complete()) return 3;
  const std::wstring copy = folder + L"\\to-quarantine.exe";
  if (!CopyFileW(argv[2], copy.c_str(), FALSE)) return 4;
  if (api.SetQuarantineDirectoryPath((folder + L"\\quarantine").c_str()) != 1) return 5;
  if (api.RemoveInfection(0, copy.c_str(), argv[3], 0, 1) != 1 || api.RefreshQuarantineList() != 1) return 6;
  const std::wstring package = api.PackSubmitFile(0, folder.c_str(), argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]);
  if (package.empty()) return 7;
  wprintf(L"%ls\n", package.c_str());
  return 0;
}
