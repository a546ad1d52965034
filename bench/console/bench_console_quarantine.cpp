// Benchmark: the console's Quarantine page with 5 000 entries against the engine's own list calls,
// in one run.
//
//   bench_console_quarantine.exe [rounds]
//
// Baseline: RefreshQuarantineList and, for every entry, the six getters the page reads (texts
// given back with FreeLocalString), in this process. Measured: a click on the page's menu entry,
// which reads the store again and fills the list, until the list holds every entry. Then the
// scrolling: a page down of the list with its repaint, each of 60 timed.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "ConsoleDriver.h"
#include "EngineApi.h"
#include "ProductRegistry.h"
#include "ScratchFolder.h"

namespace {

using dw::bench::Median;
using dw::bench::Seconds;
using namespace consoletest;

constexpr int kEntries = 5000;
constexpr int kDefaultRounds = 5;
constexpr int kPageDowns = 60;

std::wstring Folder() { return dw::test::ProgramFolder(); }
std::wstring QuarantineFolder() { return Folder() + L"Quarantine\\"; }

class EngineStore {
 public:
  EngineStore() : module_(LoadLibraryW((Folder() + L"engine.dll").c_str())) {
    valid_ = module_ && api_.Bind(module_).empty() && api_.SetQuarantineDirectoryPath(QuarantineFolder().c_str()) == 1;
  }
  bool Valid() const { return valid_; }

  // Fills the store with `count` small files of their own content.
  bool Fill(const std::wstring& scratch, int count) {
    for (int i = 0; i < count; ++i) {
      const std::wstring path = scratch + L"suspect_" + std::to_wstring(i) + L".exe";
      const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return false;
      const std::string content = "suspect " + std::to_string(i);
      DWORD written = 0;
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
      CloseHandle(file);
      if (api_.RemoveInfection(1, path.c_str(), L"Heuristic.Dialer.RAS", 9, 1) != 1) return false;
    }
    return api_.RefreshQuarantineList() == count;
  }

  // What the page reads, without the page.
  double ReadAll() {
    const double start = Seconds();
    const int32_t count = api_.RefreshQuarantineList();
    for (int32_t i = 0; i < count; ++i) {
      for (wchar_t* text : {api_.GetQuarantineList_InfectionPath(i), api_.GetQuarantineList_InfectionName(i),
                            api_.GetQuarantineList_Date(i)}) {
        api_.FreeLocalString(text);
      }
      (void)api_.GetQuarantineList_InfectionType(i);
      (void)api_.GetQuarantineList_SubmitDate(i);
      (void)api_.GetQuarantineList_FileSize(i);
    }
    return Seconds() - start;
  }

 private:
  HMODULE module_;
  dw::engine::Exports api_;
  bool valid_ = false;
};

void RemoveQuarantine() { dwtest::RemoveTree(QuarantineFolder()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : kDefaultRounds;
  dw::SetProductKey(dw::kDialWardProductKey);
  dw::WriteSetting(L"LastUpdated", L"|" + std::to_wstring(time(nullptr)) + L"|");
  RemoveQuarantine();
  CreateDirectoryW(QuarantineFolder().c_str(), nullptr);
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring scratch = std::wstring(temp) + L"dw_bench_quarantine_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(scratch.c_str(), nullptr);

  EngineStore store;
  if (!store.Valid() || !store.Fill(scratch, kEntries)) {
    std::printf("the quarantine could not be filled\n");
    return 1;
  }
  std::vector<double> alone, page, pageDowns;
  std::string failure;
  {
    ConsoleProcess console;
    const HWND window = console.Window(120000);
    const HWND quarantine = window ? FindControl(window, L"Button", L"Quarantine") : nullptr;
    const HWND status = window ? FindControl(window, L"Button", L"Security Status") : nullptr;
    if (!quarantine || !status) failure = "the console did not show its menu";
    HWND list = nullptr;
    for (int round = -1; round < rounds && failure.empty(); ++round) {  // round -1 warms the cache
      const double engineSeconds = store.ReadAll();
      Click(status);
      const double start = Seconds();
      Click(quarantine);  // handled before it returns: the page reads the store and fills the list
      list = FindVisibleControl(window, L"SysListView32", L"");
      if (!list || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != kEntries) {
        failure = "the list does not hold every entry";
        break;
      }
      const double pageSeconds = Seconds() - start;
      if (round < 0) continue;
      alone.push_back(engineSeconds);
      page.push_back(pageSeconds);
    }
    for (int i = 0; i < kPageDowns && failure.empty(); ++i) {
      const double start = Seconds();
      SendMessageW(list, WM_VSCROLL, SB_PAGEDOWN, 0);
      UpdateWindow(list);  // the repaint of what scrolled in, sent to the console's thread
      pageDowns.push_back(Seconds() - start);
    }
  }
  RemoveQuarantine();
  dwtest::RemoveTree(scratch);
  if (!failure.empty() || page.empty()) {
    std::printf("the benchmark could not take its figures: %s\n", failure.c_str());
    return 1;
  }
  std::printf("quarantine page: %d entries, from the click on its menu entry to the list holding them, median of %d\n",
              kEntries, rounds);
  std::printf("  baseline: the engine's list calls alone %.1f ms\n", Median(alone) * 1e3);
  std::printf("  measured: the page                      %.1f ms\n", Median(page) * 1e3);
  std::printf("  ratio: %.2f (goal: at most 1.50)\n", Median(page) / Median(alone));
  std::printf("quarantine page scrolling: a page down with its repaint, %d times\n", kPageDowns);
  std::printf("  measured: median %.1f ms, worst %.1f ms\n", Median(pageDowns) * 1e3,
              *std::max_element(pageDowns.begin(), pageDowns.end()) * 1e3);
  return 0;
}
