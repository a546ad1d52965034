// Benchmark: whitelist lookups on a million digests, each figure against a baseline of the same run.
//
// Prints one line per figure: what, baseline, measured, ratio (measured / baseline). Lookups are
// half hits, half misses, in a shuffled order; each figure is the median of three rounds. The goal
// is the "lookup" line: under 1 us per call on average.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Handle.h"
#include "Trace.h"
#include "WhiteList.h"

#include "BenchClock.h"

namespace {

using dw::bench::Seconds;

constexpr uint32_t kListSize = 1000000;
constexpr size_t kDistinctQueries = 400000;  // half listed, half not
constexpr size_t kLookups = 2000000;          // the queries cycled
constexpr size_t kTracedLookups = 20000;      // with the real debug output, which is far slower
constexpr size_t kScannedLookups = 200;       // a linear scan touches the whole list each time
constexpr int kRounds = 3;

void Discard(const wchar_t*) {}

// Runs `body` three times and returns the median of its durations in seconds.
template <typename Body>
double Median(Body body) {
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Seconds();
    body();
    times.push_back(Seconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[kRounds / 2];
}

// Distinct digests: the number in the first four bytes, random bytes after it.
std::wstring DigestText(uint32_t number, std::mt19937& random) {
  wchar_t text[41];
  std::swprintf(text, 41, L"%08X%08X%08X%08X%08X", static_cast<unsigned>(number), static_cast<unsigned>(random()),
                static_cast<unsigned>(random()), static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return text;
}

// A whitelist file in the product's format, written here so that the benchmark needs no tool.
bool WriteList(const std::wstring& path, const std::vector<std::wstring>& digests) {
  std::string bytes;
  bytes.reserve(dw::whitelist::kHeaderSize + digests.size() * dw::whitelist::kRecordSize);
  uint32_t left = dw::whitelist::kHeaderSum;
  for (size_t i = 0; i < dw::whitelist::kHeaderSize; ++i) {
    const uint32_t byte = std::min<uint32_t>(left, 0xFF);
    bytes.push_back(static_cast<char>(byte));
    left -= byte;
  }
  for (const auto& text : digests) {
    for (size_t i = 0; i < text.size(); i += 2) {
      const auto value = std::stoul(std::wstring(text, i, 2), nullptr, 16);
      bytes.push_back(static_cast<char>(value ^ dw::whitelist::kRecordKey));
    }
  }
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The whole file in one read: the least that loading it can cost.
double RawReadSeconds(const std::wstring& path) {
  return Median([&] {
    dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    GetFileSizeEx(file.Get(), &size);
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  });
}

// Address space in use by the process (every region that is not free): what a 32-bit service runs
// out of first. Walked region by region, since the memory-status figure does not follow a 64-bit
// process's allocations under Wine.
unsigned long long UsedAddressSpace() {
  unsigned long long used = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_FREE) used += region.RegionSize;
  }
  return used;
}

void Print(const char* what, const char* baselineName, double baseline, const char* measuredName, double measured,
           const char* unit) {
  std::printf("%s | baseline %s %.1f %s | measured %s %.1f %s | ratio %.2f\n", what, baselineName, baseline, unit,
              measuredName, measured, unit, measured / baseline);
  std::fflush(stdout);
}

}  // namespace

int wmain() {
  std::mt19937 random(20240611);
  std::vector<std::wstring> listed;
  listed.reserve(kListSize);
  for (uint32_t n = 0; n < kListSize; ++n) listed.push_back(DigestText(n, random));

  // The questions in their shuffled order, their texts made in that order so that reading them costs
  // the same in every figure and little next to the lookups.
  std::vector<uint32_t> order;
  for (size_t i = 0; i < kDistinctQueries / 2; ++i) {
    order.push_back(random() % kListSize);
    order.push_back(kListSize + static_cast<uint32_t>(i));
  }
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::wstring> queries;
  queries.reserve(kDistinctQueries);
  for (const uint32_t n : order) queries.push_back(n < kListSize ? listed[n] : DigestText(n, random));
  const size_t expectedHits = kLookups / 2;

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"bench-vtwl-" + std::to_wstring(GetCurrentProcessId()) + L".dat";
  if (!WriteList(path, listed)) {
    std::fputs("bench_whitelist_lookup: cannot write the list file\n", stderr);
    return 1;
  }
  listed.clear();
  listed.shrink_to_fit();

  // Loading: the reader's work against one plain read of the same file.
  const double rawRead = RawReadSeconds(path);
  const unsigned long long before = UsedAddressSpace();
  dw::TWhiteList whitelist;
  const double loadStart = Seconds();
  const bool loaded = whitelist.Load(path);
  const double load = Seconds() - loadStart;
  const unsigned long long after = UsedAddressSpace();
  LARGE_INTEGER fileSize{};
  {
    dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    GetFileSizeEx(file.Get(), &fileSize);
  }
  DeleteFileW(path.c_str());
  if (!loaded || whitelist.Digests().size() != kListSize) {
    std::fputs("bench_whitelist_lookup: the list did not load\n", stderr);
    return 1;
  }
  Print("load 1000000 digests", "one ReadFile of the file", rawRead * 1e3, "TWhiteList::Load", load * 1e3, "ms");
  Print("memory for 1000000 digests", "file size", fileSize.QuadPart / 1048576.0, "address space taken by Load",
        (after - before) / 1048576.0, "MiB");

  // The bare hash lookup of the texts, with the same queries, against the whitelist's own lookup.
  const std::unordered_set<std::wstring> plain(whitelist.Digests().begin(), whitelist.Digests().end());
  size_t plainHits = 0, containsHits = 0, allowedHits = 0;
  const double plainTime = Median([&] {
    plainHits = 0;
    for (size_t i = 0; i < kLookups; ++i) plainHits += plain.count(queries[i % kDistinctQueries]);
  });
  const double containsTime = Median([&] {
    containsHits = 0;
    for (size_t i = 0; i < kLookups; ++i) containsHits += whitelist.Contains(queries[i % kDistinctQueries]);
  });
  dw::SetTraceSink(&Discard);
  const double allowedTime = Median([&] {
    allowedHits = 0;
    for (size_t i = 0; i < kLookups; ++i) allowedHits += whitelist.Allowed(queries[i % kDistinctQueries]);
  });
  if (plainHits != expectedHits || containsHits != expectedHits || allowedHits != expectedHits) {
    std::fprintf(stderr, "bench_whitelist_lookup: hits %zu, %zu and %zu, expected %zu\n", plainHits, containsHits,
                 allowedHits, expectedHits);
    return 1;
  }
  const double plainPer = plainTime / kLookups * 1e9, containsPer = containsTime / kLookups * 1e9;
  Print("lookup per call, 1000000 digests, 50% hits", "std::unordered_set<std::wstring>::count", plainPer,
        "TWhiteList::Contains", containsPer, "ns");
  Print("lookup per call with its trace lines built, then discarded", "std::unordered_set<std::wstring>::count",
        plainPer, "TWhiteList::Allowed", allowedTime / kLookups * 1e9, "ns");

  // The same with every trace line going to the system debug output, as in the service.
  dw::SetTraceSink(nullptr);
  size_t tracedHits = 0;
  const double tracedTime = Median([&] {
    tracedHits = 0;
    for (size_t i = 0; i < kTracedLookups; ++i) tracedHits += whitelist.Allowed(queries[i]);
  });
  dw::SetTraceSink(&Discard);
  Print("lookup per call with its trace lines to OutputDebugStringW", "std::unordered_set<std::wstring>::count", plainPer,
        "TWhiteList::Allowed", tracedTime / kTracedLookups * 1e9, "ns");

  // Why there is an index: a walk through the list in file order for each question.
  const std::vector<std::wstring>& digests = whitelist.Digests();
  size_t scanHits = 0;
  const double scanTime = Median([&] {
    scanHits = 0;
    for (size_t i = 0; i < kScannedLookups; ++i) {
      scanHits += std::find(digests.begin(), digests.end(), queries[i]) != digests.end();
    }
  });
  size_t indexHits = 0;
  for (size_t i = 0; i < kScannedLookups; ++i) indexHits += whitelist.Contains(queries[i]);
  if (scanHits != indexHits || tracedHits == 0) {
    std::fputs("bench_whitelist_lookup: the scan and the index disagree\n", stderr);
    return 1;
  }
  Print("lookup per call, about half hits, a walk through the list instead of the index", "TWhiteList::Contains",
        containsPer, "std::find over the list", scanTime / kScannedLookups * 1e9, "ns");
  return 0;
}
