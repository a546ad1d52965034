// Scanning folders (their whole trees) and single files, part of one scan run; see ObjectScans.h.
// With more than one worker (the settings' Threads) the files are read and judged in parallel.
#include <windows.h>

#include <vector>

#include "BehaviorEvents.h"
#include "ContentGate.h"
#include "Handle.h"
#include "ObjectScans.h"
#include "ParallelFiles.h"
#include "FileSystem.h"

namespace dw::engine {
namespace {

// The basic listing with large fetches saves time on Windows 7 and later; older systems refuse
// both flags, and get the plain listing.
HANDLE OpenFolderListing(const std::wstring& pattern, WIN32_FIND_DATAW& found) {
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    find = FindFirstFileW(pattern.c_str(), &found);
  }
  return find;
}

bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

// Walks the tree below `root` without recursion, calling visit(path) for every file. Reparse
// points are not followed, so that a junction pointing upwards cannot make the walk endless.
// `keepGoing` is asked before each folder.
template <typename Visit, typename KeepGoing>
void WalkFiles(const std::wstring& root, Visit&& visit, KeepGoing&& keepGoing) {
  std::vector<std::wstring> pending{WithBackslash(root)};
  while (!pending.empty() && keepGoing()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW found{};
    ScopedFindHandle find(OpenFolderListing(folder + L"*", found));
    if (!find) continue;
    do {
      if (IsDots(found.cFileName)) continue;
      const std::wstring path = folder + found.cFileName;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(path + L"\\");
      } else if (!visit(path)) {
        return;
      }
    } while (FindNextFileW(find.Get(), &found));
  }
}

bool IsFolder(const std::wstring& path) { return IsExistingFolder(path); }
bool IsFile(const std::wstring& path) { return IsExistingFile(path); }

}  // namespace

void ScanFolders(ScanRun& run, const std::wstring& folders) {
  std::vector<std::wstring> roots;
  ForEachField(folders, [&](const std::wstring& entry) { roots.push_back(entry); });
  // A single folder may come without the bars of a list.
  if (roots.empty() && !folders.empty() && folders.find(L'|') == std::wstring::npos) roots.push_back(folders);

  // Counting first costs one directory walk, which is cheap beside reading the files, and gives
  // the caller an honest fraction.
  if (!run.Progress(0.0)) return;
  size_t total = 0;
  for (const auto& root : roots) {
    if (IsFile(root)) {
      ++total;
    } else if (IsFolder(root)) {
      WalkFiles(root, [&](const std::wstring&) { return ++total, true; }, [] { return true; });
    }
  }
  // The read buffers of the engine's places stay between this scan's files.
  const ContentGate::Session keepBuffers;
  size_t done = 0;
  auto progress = [&] {
    ++done;
    run.Progress(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
  };
  const uint32_t workers = run.Config().WorkerCount();
  if (workers <= 1) {
    auto scanOne = [&](const std::wstring& path) {
      run.ScanFile(path);
      progress();
      return !run.Stopped();
    };
    for (const auto& root : roots) {
      if (run.Stopped()) return;
      if (IsFile(root)) {
        scanOne(root);
      } else if (IsFolder(root)) {
        WalkFiles(root, scanOne, [&] { return !run.Stopped(); });
      }
    }
  } else {
    // The walk goes on while the workers read: it queues each file and meanwhile delivers the
    // oldest, so the handlers see the files in the walk's order.
    ParallelFiles files(run, workers, progress);
    auto queue = [&](const std::wstring& path) { return files.Add(path); };
    for (const auto& root : roots) {
      if (run.Stopped()) return;
      if (IsFile(root)) {
        queue(root);
      } else if (IsFolder(root)) {
        WalkFiles(root, queue, [&] { return !run.Stopped(); });
      }
    }
    if (!files.Finish()) return;
  }
  run.Progress(1.0);
}

void ScanSingleFile(ScanRun& run, const std::wstring& path) {
  if (IsFile(path)) run.ScanFile(path);
  run.Progress(1.0);
}

}  // namespace dw::engine
