// What a scan looks at and what it reports: the settings word, the extension lists, the engine's
// white list and the infection filter. Scans take a copy when they start.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "DialerClassifier.h"

namespace dw::engine {

// Settings word bits the engine acts on; the others are kept and handed back as they were set.
inline constexpr uint32_t kScanArchives = 0x01;
inline constexpr uint32_t kScanAlternateStreams = 0x10;
inline constexpr uint32_t kDefaultScanSettings = 0x29;

// Largest archive member unpacked for a look.
inline constexpr uint32_t kDefaultCompressedFileSize = 16 * 1024 * 1024;
// The largest limit a caller may set: a walk unpacks up to four members of the limit in memory.
inline constexpr uint32_t kMaxCompressedFileSize = 256 * 1024 * 1024;

// Worker threads of a folder scan: 0 stands for one per processor of the machine.
inline constexpr uint32_t kDefaultScanThreads = 0;
inline constexpr uint32_t kMaxScanThreads = 64;

// Entries one set of settings keeps on its white list.
inline constexpr size_t kMaxWhiteListItems = 4096;

struct ScanConfig {
  uint32_t Settings = kDefaultScanSettings;
  // Upper-case extensions without the dot. An empty include list means every file: programs are
  // recognised by their content, whatever their name.
  std::set<std::wstring> Extensions;
  std::set<std::wstring> ExcludedExtensions;
  // Upper-case entries: a file path, a folder path ending in "\", or a detection name.
  std::vector<std::wstring> WhiteList;
  // Which verdicts are reported: import dialers (1, 2, 3), company dialers (10), other (100).
  bool ReportImportDialers = true;
  bool ReportCompanyDialers = true;
  bool ReportOtherDialers = true;
  uint32_t CompressedFileSize = kDefaultCompressedFileSize;
  uint32_t Threads = kDefaultScanThreads;

  // The worker threads a folder scan uses: Threads, or the machine's processors (at most
  // kMaxScanThreads) when it is 0.
  uint32_t WorkerCount() const;

  // Whether a file is scanned at all, by its extension.
  bool WantsFile(const std::wstring& path) const;
  // Whether the white list or the filter keeps a detection of this object from being reported.
  bool Suppresses(const std::wstring& path, const Detection& detection) const;
};

// Parses an extension list: entries separated by '|', ';', ',' or blanks, each with or without a
// leading "*." or "."; upper-cased. Empty entries are dropped.
std::set<std::wstring> ParseExtensionList(const std::wstring& text);
// The list as the engine hands it out: "|EXE|SCR|", or empty for an empty list.
std::wstring ExtensionListText(const std::set<std::wstring>& extensions);

std::wstring UpperText(std::wstring text);

}  // namespace dw::engine
