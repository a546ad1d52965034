// Reading a file's content for classification. Files are read, not mapped: a file that another
// program shrinks while it is looked at then only reads short, where a mapped view would fault.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Handle.h"

namespace dw::engine {

// Most of a file that is looked at; dialers are small, and the import tables of larger programs
// lie near their start.
inline constexpr uint64_t kMaxContentBytes = 64ull * 1024 * 1024;

// Which files are read in full: programs ("MZ"), and with archives also ZIP archives ("PK\3\4").
// Any other file is left after its first small read.
enum class ContentKinds { Programs, ProgramsAndArchives };

// A read buffer that grows without clearing what it holds: every byte handed out has just been
// read, so filling new room with zeros first would only cost time.
class ContentBuffer {
 public:
  uint8_t* Reserve(size_t bytes);
  // Gives the memory back when it has grown beyond `keep` bytes.
  void Trim(size_t keep);
  size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

// What reading a file gave.
struct FileRead {
  std::span<const uint8_t> bytes;  // empty when the file is of no wanted kind or could not be read
  bool unreadable = false;         // it could not be opened or read (missing, locked, denied, no disk file)
  bool partial = false;            // larger than kMaxContentBytes: only its start was read
};

// A file opened for reading; its size is known before any of its bytes are held in memory.
class ContentFile {
 public:
  explicit ContentFile(const std::wstring& path);

  // False for a missing or unreadable file and for what is no file on disk (a pipe, console or
  // device named as a path could keep a read waiting).
  bool Opened() const { return opened_; }
  uint64_t Size() const { return size_; }

  // Reads up to kMaxContentBytes into the buffer; stops early, with nothing, once `cancel` is set.
  FileRead Read(ContentBuffer& buffer, ContentKinds kinds, const std::atomic<bool>* cancel = nullptr);

 private:
  ScopedFileHandle file_;
  bool opened_ = false;
  uint64_t size_ = 0;
};

}  // namespace dw::engine
