// Throughput of engine.dll's ScanDirectory over a tree of mixed files (programs, binary data,
// texts, large media-like files; about 330 MB), against reading every byte of the same files
// with ReadFile in the same run. Rounds alternate so that both meet the same cache state.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Handle.h"

namespace {

using ScanDirectoryFn = int32_t(WINAPI*)(const wchar_t*);
using SetMessageHandlerFn = void(WINAPI*)(void*);

std::wstring ExeFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size)) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

std::vector<uint8_t> Text(size_t size) {
  static const char kWords[] = "the dialer protection scans every folder of the machine for programs ";
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(kWords[i % (sizeof(kWords) - 1)]);
  return bytes;
}

// The tree: programs made from this suite's own library (a large, real PE), noise, texts and
// big files; returns the total size.
uint64_t BuildTree(const std::wstring& root, const std::vector<uint8_t>& program) {
  uint64_t total = 0;
  auto put = [&](const std::wstring& path, const std::vector<uint8_t>& bytes) {
    if (WriteFileBytes(path, bytes)) total += bytes.size();
  };
  for (const wchar_t* folder : {L"", L"programs", L"data", L"texts", L"texts\\deep", L"media"}) {
    CreateDirectoryW((root + folder).c_str(), nullptr);
  }
  for (int i = 0; i < 10; ++i) put(root + L"programs\\tool" + std::to_wstring(i) + L".exe", program);
  for (int i = 0; i < 100; ++i) put(root + L"data\\blob" + std::to_wstring(i) + L".bin", Noise(1 << 20, i + 1));
  const auto text = Text(20 * 1024);
  for (int i = 0; i < 2000; ++i) {
    put(root + (i % 2 ? L"texts\\deep\\note" : L"texts\\note") + std::to_wstring(i) + L".txt", text);
  }
  const auto media = Noise(5 << 20, 77);
  for (int i = 0; i < 20; ++i) put(root + L"media\\clip" + std::to_wstring(i) + L".avi", media);
  return total;
}

uint64_t ReadTree(const std::wstring& folder, std::vector<uint8_t>& buffer) {
  uint64_t total = 0;
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      total += ReadTree(folder + name + L"\\", buffer);
      continue;
    }
    dw::ScopedFileHandle file(CreateFileW((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    DWORD read = 0;
    while (file && ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read) {
      total += read;
    }
  } while (FindNextFileW(find.Get(), &found));
  return total;
}

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  dw::ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + name + L"\\");
      } else {
        DeleteFileW((folder + name).c_str());
      }
    } while (FindNextFileW(find.Get(), &found));
  }
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}

int32_t WINAPI CountMessages(uint8_t, const wchar_t*) { return 0; }

}  // namespace

int wmain() {
  dw::ScopedModule engine(LoadLibraryW((ExeFolder() + L"engine.dll").c_str()));
  if (!engine) {
    fwprintf(stderr, L"engine.dll not found\n");
    return 1;
  }
  auto scanDirectory = reinterpret_cast<ScanDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(engine.Get(), "ScanDirectory")));
  auto setMessageHandler =
      reinterpret_cast<SetMessageHandlerFn>(reinterpret_cast<void*>(GetProcAddress(engine.Get(), "SetMessageHandler")));
  if (!scanDirectory || !setMessageHandler) return 1;
  setMessageHandler(reinterpret_cast<void*>(&CountMessages));

  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root = std::wstring(temp) + L"dw_bench_scan_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  const uint64_t bytes = BuildTree(root, ReadFileBytes(ExeFolder() + L"engine.dll"));

  std::vector<uint8_t> buffer(1 << 20);
  std::vector<double> reads;
  std::vector<double> scans;
  for (int round = 0; round < 5; ++round) {
    double start = dw::bench::Seconds();
    ReadTree(root, buffer);
    reads.push_back(dw::bench::Seconds() - start);
    start = dw::bench::Seconds();
    scanDirectory((L"|" + root + L"|").c_str());
    scans.push_back(dw::bench::Seconds() - start);
  }
  RemoveTree(root);

  const double read = dw::bench::Median(reads);
  const double scan = dw::bench::Median(scans);
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  wprintf(L"engine ScanDirectory over %.0f MB of mixed files (median of 5)\n", mb);
  wprintf(L"  baseline: plain ReadFile of every byte  %8.3f s  %8.1f MB/s\n", read, mb / read);
  wprintf(L"  measured: ScanDirectory                 %8.3f s  %8.1f MB/s\n", scan, mb / scan);
  wprintf(L"  ratio: scan throughput / read throughput = %.2f (goal: at least 0.50)\n", read / scan);
  return 0;
}
