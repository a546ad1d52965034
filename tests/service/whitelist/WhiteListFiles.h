// Test support for the whitelist tests: scratch folders and whitelist file contents made by hand.
#pragma once

#include <cstdint>
#include <string>

namespace wltest {

// A folder of its own under the temporary folder, removed with its contents when the test ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& Path() const { return path_; }  // with a trailing backslash
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

// Four header bytes adding up to `sum` (at most 4 * 255), as large as possible from the first byte
// on, so that they differ from the spread-out header the producer writes.
std::string Header(uint32_t sum);

// The 20 bytes of a 40-digit hexadecimal digest, each XORed with `key`.
std::string Record(const std::string& digestText, uint8_t key);

// Upper-case hexadecimal text of bytes, written independently of the code under test.
std::string HexText(const std::string& bytes);

std::wstring Wide(const std::string& ascii);

void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

}  // namespace wltest
