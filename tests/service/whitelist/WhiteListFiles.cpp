// Test support for the whitelist tests; see WhiteListFiles.h.
#include "WhiteListFiles.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wltest {

// Gives each whitelist test a folder of its own and builds file contents independently of the code
// under test. The folder name joins the process ID and an atomic counter, so neither parallel
// processes nor several folders in one process collide. Header and Record produce the bytes that
// WriteBytes stores.
ScratchFolder::ScratchFolder() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"dw-whitelist-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"\\";
  std::filesystem::create_directories(std::filesystem::path(path_));
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

std::string Header(uint32_t sum) {
  std::string header;
  for (int i = 0; i < 4; ++i) {
    // A sum of 1000 gives 255, 255, 255 and 235; whatever exceeds 1020 is dropped.
    const uint32_t byte = sum > 0xFF ? 0xFF : sum;
    header.push_back(static_cast<char>(byte));
    sum -= byte;
  }
  return header;
}

std::string Record(const std::string& digestText, uint8_t key) {
  std::string record;
  // An odd last digit is ignored.
  for (size_t i = 0; i + 1 < digestText.size(); i += 2) {
    const unsigned value = std::stoul(digestText.substr(i, 2), nullptr, 16);
    // With key 0xA5 the pair "01" is stored as 0xA4.
    record.push_back(static_cast<char>(value ^ key));
  }
  return record;
}

std::string HexText(const std::string& bytes) {
  std::string text;
  char pair[3];
  for (const char c : bytes) {
    std::snprintf(pair, sizeof(pair), "%02X", static_cast<unsigned char>(c));
    text += pair;
  }
  return text;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder counts as existing too.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace wltest
