// The mixed tree the scan benchmarks walk: programs (copies of a real PE the caller passes),
// noise, texts in two levels and large media-like files, about 330 MB in all.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Handle.h"

namespace dw::bench {

// True only when every byte was written: a short write counts as failure. CREATE_ALWAYS replaces a
// file already at the path.
inline bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Returns an empty vector when the file cannot be opened or sized. The final resize cuts the
// buffer to what ReadFile delivered, so a failed read comes back empty too.
inline std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size)) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

inline std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat quickly; the lowest
    // one merely alternates. Seed 1 becomes 1015568748, whose top byte is 60.
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

inline std::vector<uint8_t> Text(size_t size) {
  static const char kWords[] = "the dialer protection scans every folder of the machine for programs ";
  std::vector<uint8_t> bytes(size);
  // The minus one leaves out the terminating NUL, so the 69 characters repeat with no zero byte
  // between them: index 69 is 't' again.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(kWords[i % (sizeof(kWords) - 1)]);
  return bytes;
}

// The tree: programs made from this suite's own library (a large, real PE), noise, texts and
// big files; returns the total size.
inline uint64_t BuildTree(const std::wstring& root, const std::vector<uint8_t>& program) {
  uint64_t total = 0;
  auto put = [&](const std::wstring& path, const std::vector<uint8_t>& bytes) {
    // A file that was not written in full adds nothing to the total.
    if (WriteFileBytes(path, bytes)) total += bytes.size();
  };
  // Parents come before children, since CreateDirectoryW makes one level only. The root must end
  // in a backslash, as names are appended to it directly.
  for (const wchar_t* folder : {L"", L"programs", L"data", L"texts", L"texts\\deep", L"media"}) {
    CreateDirectoryW((root + folder).c_str(), nullptr);
  }
  for (int i = 0; i < 10; ++i) put(root + L"programs\\tool" + std::to_wstring(i) + L".exe", program);
  // Seeds 1 to 100 make the blobs differ from each other.
  for (int i = 0; i < 100; ++i) put(root + L"data\\blob" + std::to_wstring(i) + L".bin", Noise(1 << 20, i + 1));
  const auto text = Text(20 * 1024);
  for (int i = 0; i < 2000; ++i) {
    put(root + (i % 2 ? L"texts\\deep\\note" : L"texts\\note") + std::to_wstring(i) + L".txt", text);
  }
  const auto media = Noise(5 << 20, 77);
  for (int i = 0; i < 20; ++i) put(root + L"media\\clip" + std::to_wstring(i) + L".avi", media);
  return total;
}

// The folder must end in a backslash. Its contents go first, because RemoveDirectoryW takes only
// an empty directory.
inline void RemoveTree(const std::wstring& folder) {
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
  // An open search handle would keep the directory from being removed.
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}


}  // namespace dw::bench
