// Reading a file's content for classification; see FileContent.h.
#include "FileContent.h"

#include <algorithm>

namespace dw::engine {
namespace {

// The first read is small, so that a file that is no program costs little.
constexpr size_t kFirstRead = 64 * 1024;
// Later reads come in slices, so that a scan asked to stop does not read a large file to its end.
constexpr size_t kReadSlice = 8 * 1024 * 1024;

bool IsWanted(const uint8_t* start, size_t size, ContentKinds kinds) {
  if (size < 2) return false;
  if (start[0] == 'M' && start[1] == 'Z') return true;
  return kinds == ContentKinds::ProgramsAndArchives && size >= 4 && start[0] == 'P' && start[1] == 'K' &&
         start[2] == 3 && start[3] == 4;
}

}  // namespace

uint8_t* ContentBuffer::Reserve(size_t bytes) {
  if (bytes > capacity_) {
    data_.reset();  // the old block goes first, so that the two are never held together
    capacity_ = 0;
    data_.reset(new uint8_t[bytes]);
    capacity_ = bytes;
  }
  return data_.get();
}

void ContentBuffer::Trim(size_t keep) {
  if (capacity_ > keep) {
    data_.reset();
    capacity_ = 0;
  }
}

ContentFile::ContentFile(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  LARGE_INTEGER size{};
  opened_ = file_ && GetFileType(file_.Get()) == FILE_TYPE_DISK && GetFileSizeEx(file_.Get(), &size) &&
            size.QuadPart >= 0;
  if (opened_) size_ = static_cast<uint64_t>(size.QuadPart);
}

FileRead ContentFile::Read(ContentBuffer& buffer, ContentKinds kinds, const std::atomic<bool>* cancel) {
  FileRead result;
  if (!opened_) {
    result.unreadable = true;
    return result;
  }
  if (size_ == 0) return result;
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(size_, kMaxContentBytes));
  result.partial = size_ > kMaxContentBytes;
  // Reserving is cheap: room that is not read into takes no physical memory.
  uint8_t* data = buffer.Reserve(wanted);
  size_t total = 0;
  size_t chunk = std::min(wanted, kFirstRead);
  while (total < wanted) {
    DWORD read = 0;
    if (!ReadFile(file_.Get(), data + total, static_cast<DWORD>(chunk), &read, nullptr)) {
      // A file locked in part by another program reads as far as the lock.
      result.unreadable = total == 0;
      break;
    }
    if (read == 0) break;  // shrunk while it was read: what was there is looked at
    total += read;
    if (!IsWanted(data, total, kinds)) return {};
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return {};
    chunk = std::min(wanted - total, kReadSlice);
  }
  if (!IsWanted(data, total, kinds)) return result;
  result.bytes = {data, total};
  return result;
}

}  // namespace dw::engine
