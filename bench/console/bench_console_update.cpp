// Benchmark: an update through the console against the same update through the update library
// alone, in one run, from the tests' local server (bench_console_update.sh starts it).
//
//   bench_console_update.exe [rounds]
//
// The update list names one 32 MB file. Baseline: the library's synchronous GetCustomUpdate in this
// process with a handler that does nothing, keeping its history in a database as the console has
// it do. Measured: "Update Now" in the console until its closing
// line shows, with every progress call carried to its window and drawn. The installed file is
// deleted before each run, so that every run downloads it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "ConsoleDriver.h"
#include "Hash.h"
#include "LocalServer.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"
#include "VtRefreshApi.h"

namespace {

using dw::bench::Median;
using dw::bench::Seconds;
using namespace consoletest;

constexpr size_t kFileBytes = 32u * 1024 * 1024;
constexpr int kDefaultRounds = 3;
constexpr wchar_t kTarget[] = L"bench-update-output\\big.bin";

std::wstring Folder() { return dw::test::ProgramFolder(); }

int32_t WINAPI IgnoreCode(int32_t, const wchar_t*) { return 0; }

bool ServeUpdate() {
  std::string content(kFileBytes, '\0');
  uint32_t seed = 12345;
  for (char& c : content) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  const std::wstring md5 = dw::DigestText(dw::BytesMd5(content.data(), content.size()));
  CreateDirectoryW(dwtest::Served(L"files").c_str(), nullptr);
  CreateDirectoryW(dwtest::Served(L"checkupdatev2").c_str(), nullptr);
  const std::wstring url = dwtest::Url(L"/files/big.bin");
  const std::string list = "[General]\r\nstatus=0\r\nnum=1\r\n[1]\r\npath=bench-update-output\\big.bin\r\nname=Big\r\n"
                           "desc=Big - 2.0\r\nsize=" + std::to_string(content.size()) + "\r\nmd5=" +
                           std::string(md5.begin(), md5.end()) + "\r\nURL=" + std::string(url.begin(), url.end()) +
                           "\r\n";
  return dwtest::WriteBytes(dwtest::Served(L"files\\big.bin"), content) &&
         dwtest::WriteBytes(dwtest::Served(L"checkupdatev2\\index"), list) &&
         dwtest::WriteBytes(dwtest::Served(L"index"), "ok");
}

void RemoveInstalled() { DeleteFileW((Folder() + kTarget).c_str()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : kDefaultRounds;
  if (dwtest::Environment(L"DW_TEST_HTTP_PORT").empty()) {
    std::printf("run through bench_console_update.sh\n");
    return 1;
  }
  dw::SetProductKey(dw::kDialWardProductKey);
  dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
  dw::WriteSetting(L"Download", L"|ID_LANGUAGES|ID_HELP|");
  dw::WriteSetting(L"UpdateServer", L"|" + dwtest::ServerAddress() + L"/|");
  dw::WriteSetting(L"Corporate", L"|YES|");
  dw::WriteSetting(L"ServerURL", L"|" + dwtest::ServerAddress() + L"/|");
  if (!ServeUpdate()) {
    std::printf("the update could not be served\n");
    return 1;
  }
  const HMODULE library = LoadLibraryW((Folder() + L"vtrefresh.dll").c_str());
  dw::update::Exports api;
  if (!library || !api.Bind(library).empty()) {
    std::printf("vtrefresh.dll could not be bound\n");
    return 1;
  }
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  api.SetRegistryKey(dw::ProductKey().c_str());
  api.SetUpdateTemporaryPath(temp);
  // The history as the console keeps it: a database written at every pass.
  const std::wstring history = std::wstring(temp) + L"dw_bench_console_update.db3";
  DeleteFileW(history.c_str());
  api.SetUpdateLog(history.c_str(), 1);
  const std::wstring url = dwtest::ServerAddress() + L"/checkupdatev2/?product=VTDW";

  std::vector<double> alone, throughConsole;
  std::string failure;
  {
    ConsoleProcess console;
    const HWND window = console.Window();
    const HWND updateNow = window ? FindControl(window, L"Button", L"Update Now") : nullptr;
    const HWND closing = window ? FindControl(window, L"Static", L"Update process was finished successfully") : nullptr;
    if (!updateNow || !closing) failure = "the console did not show its update controls";
    for (int round = -1; round < rounds && failure.empty(); ++round) {  // round -1 warms the cache
      RemoveInstalled();
      api.SetUpdateHandler(&IgnoreCode);
      double start = Seconds();
      const int64_t result = api.GetCustomUpdate(url.c_str(), 0, 0);
      const double librarySeconds = Seconds() - start;
      if (result != 1) {
        failure = "the library's update did not install the file";
        break;
      }
      RemoveInstalled();
      start = Seconds();
      Click(updateNow);
      while (!Visible(closing) && Seconds() - start < 300.0) Sleep(2);
      const double consoleSeconds = Seconds() - start;
      if (!Visible(closing) || WindowText(closing) != L"Update process was finished successfully." ||
          !dwtest::FileExists(Folder() + kTarget)) {
        failure = "the console's update did not install the file";
        break;
      }
      Click(FindControl(window, L"TLink", L"Back to the Security Status"));
      if (round < 0) continue;
      alone.push_back(librarySeconds);
      throughConsole.push_back(consoleSeconds);
    }
  }
  RemoveInstalled();
  RemoveDirectoryW((Folder() + L"bench-update-output").c_str());
  for (const wchar_t* name : {L"UpdateServer", L"Corporate", L"ServerURL"}) dw::WriteSetting(name, L"||");
  if (!failure.empty() || alone.empty()) {
    std::printf("the benchmark could not take its figures: %s\n", failure.c_str());
    return 1;
  }
  const double mb = static_cast<double>(kFileBytes) / (1024.0 * 1024.0);
  std::printf("update download: %.0f MB in one file, from the request to the file installed, median of %d rounds\n", mb,
              rounds);
  std::printf("  library alone rounds (ms):");
  for (double value : alone) std::printf(" %.1f", value * 1e3);
  std::printf("\n  console rounds (ms):");
  for (double value : throughConsole) std::printf(" %.1f", value * 1e3);
  std::printf("\n  baseline: the library alone %.1f MB/s\n", mb / Median(alone));
  std::printf("  measured: the console      %.1f MB/s\n", mb / Median(throughConsole));
  std::printf("  ratio: %.2f (goal: at least 0.90)\n", Median(alone) / Median(throughConsole));
  return 0;
}
