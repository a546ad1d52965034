// vtwlgen.exe: builds the whitelist file "vtwl.dat" from a text list of SHA-1 digests.
//
//   vtwlgen.exe <digest list> [<output file>]
//
// The list holds one digest per line, 40 hexadecimal digits in either case; blank lines are skipped.
// The output defaults to "vtwl.dat" in the current folder. Exit codes: 0 written; 1 a line is not a
// digest (nothing is written); 2 wrong arguments; 3 the list cannot be read or the output written.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Handle.h"
#include "WhiteListFormat.h"

namespace {

using dw::whitelist::kHeaderSize;
using dw::whitelist::kRecordSize;

enum ExitCode : int { kWritten = 0, kBadLine = 1, kUsage = 2, kIoFailure = 3 };

// The list is read whole; more than this is not a digest list.
constexpr LONGLONG kMaxListBytes = 512LL * 1024 * 1024;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

void Report(FILE* stream, const std::string& message) {
  std::fputs(("vtwlgen: " + message + "\n").c_str(), stream);
  std::fflush(stream);
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  dw::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxListBytes) return std::nullopt;
  std::string content(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), content.data() + done, static_cast<DWORD>(content.size() - done), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  content.resize(done);
  return content;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 20 digest bytes of a 40-digit text; nothing when the text is anything else.
std::optional<std::vector<uint8_t>> ParseDigest(std::string_view text) {
  if (text.size() != kRecordSize * 2) return std::nullopt;
  std::vector<uint8_t> digest(kRecordSize);
  for (size_t i = 0; i < kRecordSize; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return digest;
}

std::string_view Trimmed(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r";
  const size_t first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

// A rejected line as it can be shown on a console: printable ASCII, the rest as "?", cut short.
std::string Printable(std::string_view line) {
  std::string shown;
  for (const char c : line.substr(0, 60)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (line.size() > 60) shown += "...";
  return shown;
}

// Four bytes that add up to the header sum, spread evenly so that none is a telltale zero.
void AppendHeader(std::string& out) {
  uint32_t left = dw::whitelist::kHeaderSum;
  for (size_t i = 0; i < kHeaderSize; ++i) {
    const uint32_t byte = left / static_cast<uint32_t>(kHeaderSize - i);
    out.push_back(static_cast<char>(byte));
    left -= byte;
  }
}

// Writes beside the target first, then replaces it, so a failed run never leaves half a list where
// the service would read it.
bool WriteReplacing(const std::wstring& path, const std::string& content) {
  const std::wstring temporary = path + L".tmp";
  {
    dw::ScopedFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size();
    if (!ok) {
      file.Reset();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

int Run(const std::wstring& listPath, const std::wstring& outputPath) {
  const std::optional<std::string> list = ReadWholeFile(listPath);
  if (!list) {
    Report(stderr, "cannot read the digest list " + Utf8(listPath));
    return kIoFailure;
  }
  std::string_view rest = *list;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // UTF-8 byte-order mark of some editors

  std::string out;
  AppendHeader(out);
  size_t count = 0;
  for (size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    const auto digest = ParseDigest(line);
    if (!digest) {
      Report(stderr, Utf8(listPath) + ":" + std::to_string(lineNumber) +
                         ": not a SHA-1 digest (40 hexadecimal digits expected): \"" + Printable(line) + "\"");
      return kBadLine;
    }
    for (const uint8_t byte : *digest) out.push_back(static_cast<char>(byte ^ dw::whitelist::kRecordKey));
    ++count;
  }

  if (!WriteReplacing(outputPath, out)) {
    Report(stderr, "cannot write " + Utf8(outputPath));
    return kIoFailure;
  }
  Report(stdout, std::to_string(count) + " digests written to " + Utf8(outputPath));
  return kWritten;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    Report(stderr, "usage: vtwlgen <digest list> [<output file, default vtwl.dat>]");
    return kUsage;
  }
  try {
    return Run(argv[1], argc == 3 ? argv[2] : dw::whitelist::kFileName);
  } catch (...) {
    Report(stderr, "out of memory");
    return kIoFailure;
  }
}
