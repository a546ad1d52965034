// The engine over two corpora: the dialers the build makes (each reaching a dialing function by
// one trick, beside innocent wrappers), which must all be found with the right category, and the
// real, innocent programs and libraries this machine has (Wine's own, both bitnesses, and the
// cross-compilers' runtime libraries), none of which may be called a dialer. Classification from
// many threads at once must give what it gives from one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EngineApi.h"
#include "Handle.h"
#include "OutsideExports.h"

namespace dwtest {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (const char c : ascii) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the text occurs in the bytes, as ASCII or UTF-16LE, in any letter case.
bool Carries(const std::string& bytes, const std::string& text) {
  const std::string lower = Lower(bytes);
  return lower.find(Lower(text)) != std::string::npos || lower.find(Utf16(Lower(text))) != std::string::npos;
}

struct Verdict {
  int32_t category = 0;
  std::string name;
  bool operator==(const Verdict&) const = default;
};

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll_.Loaded());
    ASSERT_TRUE(api_.Complete());
    // The shipped signature data and dialing rules, beside the library as an installation has them.
    ASSERT_EQ(api_.SetDatabaseDirectoryPath(OutsideLibrary::ExeFolder().c_str()), 1);
    ASSERT_GT(api_.LoadSignatureDatabase(), 0);
  }

  Verdict Classify(const std::wstring& path) {
    Verdict verdict;
    verdict.category = api_.DialerFileScan(path.c_str());
    char name[256] = {};
    api_.ScanFileW(path.c_str(), name);
    verdict.name = name;
    return verdict;
  }

  static std::wstring Corpus(const wchar_t* name) { return OutsideLibrary::ExeFolder() + L"dialers\\corpus\\" + name; }

  OutsideLibrary dll_{L"engine.dll"};
  BoundExports<dw::engine::Exports> api_{dll_};
};

struct CorpusFile {
  std::wstring path;
  Verdict expected;
  // Texts the file must not carry in plain (ASCII or UTF-16) form: what the trick hides.
  std::vector<std::string> hidden;
};

std::vector<CorpusFile> DialerCorpus() {
  const auto corpus = [](const wchar_t* name) { return OutsideLibrary::ExeFolder() + L"dialers\\corpus\\" + name; };
  const auto fixture = [](const wchar_t* name) { return OutsideLibrary::ExeFolder() + name; };
  return {
      // The import-table fixtures keep their verdicts.
      {fixture(L"dialer_ras.exe"), {1, "Heuristic.Dialer.RAS"}, {}},
      {fixture(L"dialer_tapi.exe"), {2, "Heuristic.Dialer.TAPI"}, {}},
      {fixture(L"dialer_capi.exe"), {3, "Heuristic.Dialer.CAPI"}, {}},
      {fixture(L"clean.exe"), {0, ""}, {}},
      // Run-time binding: LoadLibrary and GetProcAddress with the names carried in some form.
      {corpus(L"runtime_plain.exe"), {1, "Heuristic.Dialer.RAS.Dynamic"}, {}},
      {corpus(L"runtime_wide.exe"), {1, "Heuristic.Dialer.RAS.Dynamic"}, {}},
      {corpus(L"runtime_xor.exe"), {1, "Heuristic.Dialer.RAS.Hidden"}, {"rasapi32", "RasDial"}},
      {corpus(L"runtime_reversed.exe"), {1, "Heuristic.Dialer.RAS.Hidden"}, {"rasapi32", "RasDial"}},
      {corpus(L"runtime_tapi_xor.exe"), {2, "Heuristic.Dialer.TAPI.Hidden"}, {"tapi32", "lineMakeCall"}},
      // binutils writes no delay-load directory: the stub binds through the loader functions.
      {corpus(L"delay_load.exe"), {1, "Heuristic.Dialer.RAS.Dynamic"}, {}},
      {corpus(L"ordinal_ras.exe"), {1, "Heuristic.Dialer.RAS.Ordinal"}, {"RasDial"}},
      {corpus(L"ordinal_capi.exe"), {3, "Heuristic.Dialer.CAPI.Ordinal"}, {"CAPI_PUT"}},
      // A dial string beside a serial port opened as a modem.
      {corpus(L"modem_premium.exe"), {100, "Heuristic.Dialer.DialString"}, {}},
      // Innocent: a premium-rate number alone, a library that wraps RasDialA around RasDialW, and
      // one that forwards the dial functions to rasapi32.dll.
      {corpus(L"phonebook.exe"), {0, ""}, {}},
      {corpus(L"ras_wrapper.dll"), {0, ""}, {}},
      {corpus(L"ras_forwarder.dll"), {0, ""}, {}},
  };
}

TEST_F(CorpusTest, EveryDialerOfTheCorpusIsFoundWithItsCategoryAndNoWrapperIs) {
  const auto corpus = DialerCorpus();
  for (const auto& file : corpus) {
    SCOPED_TRACE(Narrow(file.path));
    const std::string bytes = ReadBytes(file.path);
    ASSERT_FALSE(bytes.empty()) << "the build did not make it";
    for (const auto& text : file.hidden) EXPECT_FALSE(Carries(bytes, text)) << "carries " << text << " in plain";
    EXPECT_EQ(Classify(file.path), file.expected);
  }
  // The wide fixture's names are wide only: its detection does not rest on narrow text.
  const std::string wide = ReadBytes(Corpus(L"runtime_wide.exe"));
  EXPECT_EQ(wide.find("RasDialW"), std::string::npos);
  EXPECT_NE(wide.find(Utf16("RasDialW")), std::string::npos);
  std::printf("dialer corpus: %zu files\n", corpus.size());
}

TEST_F(CorpusTest, ClassifyingFromManyThreadsAtOnceGivesTheVerdictsOfOne) {
  const auto corpus = DialerCorpus();
  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  std::vector<std::vector<Verdict>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts at another file, so that different files are classified at once.
        for (size_t i = 0; i < corpus.size(); ++i) seen[t].push_back(Classify(corpus[(i + t) % corpus.size()].path));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), corpus.size() * kRounds);
    for (size_t k = 0; k < seen[t].size(); ++k) {
      const auto& file = corpus[(k % corpus.size() + t) % corpus.size()];
      EXPECT_EQ(seen[t][k], file.expected) << "thread " << t << ", " << Narrow(file.path);
    }
  }
}

// Whether a file is a PE image: "MZ", then "PE\0\0" where the DOS header points.
bool IsPeFile(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  char header[4096] = {};
  DWORD read = 0;
  if (!file || !ReadFile(file.Get(), header, sizeof(header), &read, nullptr) || read < 0x40) return false;
  if (header[0] != 'M' || header[1] != 'Z') return false;
  uint32_t peOffset = 0;
  std::memcpy(&peOffset, header + 0x3C, sizeof(peOffset));
  return peOffset + 4 <= read && std::memcmp(header + peOffset, "PE\0\0", 4) == 0;
}

// The files of a folder that match a pattern ("*.dll"), without descending.
void AddFiles(const std::wstring& folder, const wchar_t* pattern, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!find) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(find.Get(), &found));
}

// The folders of a folder whose names match a pattern.
std::vector<std::wstring> SubFolders(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> folders;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!find) return folders;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
      folders.push_back(folder + L"\\" + name);
    }
  } while (FindNextFileW(find.Get(), &found));
  return folders;
}

// The innocent PE files of the build machine, reached through the drive that maps its root
// (Z: in a Wine prefix), and the folders named in DW_INNOCENT_CORPUS (separated by ';').
std::vector<std::wstring> InnocentCorpus() {
  std::vector<std::wstring> files;
  const std::wstring root = L"Z:";
  for (const wchar_t* folder :
       {L"\\usr\\lib\\x86_64-linux-gnu\\wine\\x86_64-windows", L"\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows",
        L"\\usr\\lib\\wine\\x86_64-windows", L"\\usr\\lib\\wine\\i386-windows", L"\\usr\\lib64\\wine\\x86_64-windows",
        L"\\usr\\lib\\wine\\i386-windows"}) {
    AddFiles(root + folder, L"*", files);
  }
  for (const auto& compiler : SubFolders(root + L"\\usr\\lib\\gcc", L"*-w64-mingw32")) {
    for (const auto& version : SubFolders(compiler, L"*")) AddFiles(version, L"*.dll", files);
  }
  for (const auto& toolchain : SubFolders(root + L"\\usr", L"*-w64-mingw32")) AddFiles(toolchain + L"\\lib", L"*.dll", files);
  wchar_t extra[4096] = {};
  if (GetEnvironmentVariableW(L"DW_INNOCENT_CORPUS", extra, static_cast<DWORD>(std::size(extra))) != 0) {
    std::wstring list = extra;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(L';', start);
      if (end == std::wstring::npos) end = list.size();
      if (end > start) AddFiles(list.substr(start, end - start), L"*", files);
      start = end + 1;
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<std::wstring> programs;
  for (const auto& file : files) {
    if (IsPeFile(file)) programs.push_back(file);
  }
  return programs;
}

TEST_F(CorpusTest, NoInnocentProgramOrLibraryOfThisMachineIsADialer) {
  const auto corpus = InnocentCorpus();
  if (corpus.empty()) GTEST_SKIP() << "no innocent PE files found (no Wine or mingw-w64 files under Z:\\usr)";
  // Several threads, as the parallel folder scan classifies.
  constexpr size_t kThreads = 4;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> bytes{0};
  std::vector<std::map<std::wstring, Verdict>> flagged(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = next++; i < corpus.size(); i = next++) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(corpus[i].c_str(), GetFileExInfoStandard, &data)) bytes += data.nFileSizeLow;
        const Verdict verdict = Classify(corpus[i]);
        if (verdict.category != 0 || !verdict.name.empty()) flagged[t][corpus[i]] = verdict;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::printf("innocent corpus: %zu PE files, %llu MB\n", corpus.size(),
              static_cast<unsigned long long>(bytes.load() >> 20));
  size_t detections = 0;
  for (const auto& found : flagged) {
    for (const auto& [path, verdict] : found) {
      ++detections;
      ADD_FAILURE() << Narrow(path) << ": category " << verdict.category << " " << verdict.name;
    }
  }
  EXPECT_EQ(detections, 0u);
}

}  // namespace
}  // namespace dwtest
