// Reading a file's content for classification; see FileContent.h.
#include "FileContent.h"

#include <windows.h>

#include <algorithm>

#include "Handle.h"

namespace dw::engine {
namespace {

constexpr DWORD kFirstRead = 64 * 1024;

bool IsWanted(const uint8_t* start, size_t size, ContentKinds kinds) {
  if (size < 2) return false;
  if (start[0] == 'M' && start[1] == 'Z') return true;
  return kinds == ContentKinds::ProgramsAndArchives && size >= 4 && start[0] == 'P' && start[1] == 'K' &&
         start[2] == 3 && start[3] == 4;
}

}  // namespace

std::span<const uint8_t> ReadFileContent(const std::wstring& path, std::vector<uint8_t>& buffer, ContentKinds kinds) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  // Only files on disk: a pipe, console or device named as a path could keep the read waiting.
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) {
    return {};
  }
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), kMaxContentBytes));
  if (buffer.size() < wanted) buffer.resize(wanted);
  size_t total = 0;
  // The first read is small, so that a file that is no program costs little.
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(wanted, kFirstRead));
  while (total < wanted) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer.data() + total, chunk, &read, nullptr) || read == 0) break;
    total += read;
    if (!IsWanted(buffer.data(), total, kinds)) return {};
    chunk = static_cast<DWORD>(wanted - total);
  }
  if (!IsWanted(buffer.data(), total, kinds)) return {};
  return {buffer.data(), total};
}

}  // namespace dw::engine
