// One scan call with the settings and signatures it started with; see ScanRun.h.
#include "ScanRun.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ContentGate.h"
#include "Hash.h"
#include "PeImports.h"
#include "ZipMembers.h"

namespace dw::engine {
namespace {

static_assert(kMaxScanThreads <= kSmallFilesInMemory, "every worker of a scan can hold a small file");

std::wstring WideFromAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string NarrowHex(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool StartsAsProgram(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z'; }

uint8_t ProblemMessage(FileProblem problem) {
  switch (problem) {
    case FileProblem::Unreadable: return kMessageUnreadable;
    case FileProblem::Partial: return kMessagePartlyRead;
    case FileProblem::Malformed: return kMessageMalformed;
    default: return 0;
  }
}

}  // namespace

std::wstring ProgressText(double fraction) {
  // Clamping and rounding to whole ten-thousandths lets the text be built from integers, so no
  // locale's decimal sign gets in: 0.5 gives 5000, printed as "0" and "5000".
  const auto tenThousandths = static_cast<long>(std::lround(std::clamp(fraction, 0.0, 1.0) * 10000.0));
  wchar_t text[16];
  swprintf(text, std::size(text), L"%ld.%04ld", tenThousandths / 10000, tenThousandths % 10000);
  return text;
}

ScanRun::ScanRun(ScanConfig config, std::shared_ptr<const SignatureDatabase> signatures, MessageHandler message,
                 InfectionHandler infection)
    : config_(std::move(config)), signatures_(std::move(signatures)), message_(message), infection_(infection) {}

template <typename Md5Text>
Detection ScanRun::Judge(const std::wstring& object, Detection detection, Md5Text&& md5Text) const {
  if (!detection) return detection;
  if (signatures_->FalsePositiveCount() != 0 && signatures_->IsFalsePositive(LowerAscii(NarrowHex(md5Text())))) {
    return {};
  }
  if (config_.Suppresses(object, detection)) return {};
  return detection;
}

FileFindings ScanRun::ExamineContent(const std::wstring& path, ContentKinds kinds,
                                     const std::atomic<bool>* cancel) const {
  FileFindings findings;
  findings.wanted = true;
  ContentFile file(path);
  if (!file.Opened()) {
    findings.problem = FileProblem::Unreadable;
    return findings;
  }
  // Small files take a small place, large ones a large place; an archive takes a large place too
  // before it is unpacked, whatever its own size.
  std::optional<ContentGate::Place> smallPlace;
  std::optional<ContentGate::Place> largePlace;
  if (file.Size() <= kSmallFileBytes) {
    smallPlace.emplace(ContentGate::SmallFiles());
  } else {
    largePlace.emplace(ContentGate::Instance());
  }
  // The file is read into its place's buffer, which a scan keeps between its files.
  const FileRead read = file.Read(largePlace ? largePlace->Buffer() : smallPlace->Buffer(), kinds, cancel);
  if (read.unreadable) {
    findings.problem = FileProblem::Unreadable;
  } else if (kinds == ContentKinds::ProgramsAndArchives && IsZipArchive(read.bytes)) {
    if (!largePlace) largePlace.emplace(ContentGate::Instance());
    findings.found = ScanArchive(path, read.bytes);
  } else if (StartsAsProgram(read.bytes)) {
    if (!IsPeImage(read.bytes)) {
      findings.problem = FileProblem::Malformed;
    } else if (const Detection detection =
                   Judge(path, ClassifyImage(read.bytes, *signatures_), [&] { return FileMd5Text(path); })) {
      findings.found.emplace_back(path, detection);
    }
  }
  if (findings.problem == FileProblem::None && read.partial && !read.bytes.empty()) {
    findings.problem = FileProblem::Partial;
  }
  return findings;
}

FileFindings ScanRun::Examine(const std::wstring& path, const std::atomic<bool>* cancel) const {
  FileFindings findings;
  try {
    if (!config_.WantsFile(path)) return findings;
    const bool archives = (config_.Settings & kScanArchives) != 0;
    findings = ExamineContent(path, archives ? ContentKinds::ProgramsAndArchives : ContentKinds::Programs, cancel);
  } catch (...) {
    // Out of memory on a large file, say: the file is reported as unread and the scan goes on.
    findings = FileFindings{};
    findings.wanted = true;
    findings.problem = FileProblem::Unreadable;
  }
  return findings;
}

Detection ScanRun::Classify(const std::wstring& path) {
  FileFindings findings = ExamineContent(path, ContentKinds::Programs, nullptr);
  return findings.found.empty() ? Detection{} : std::move(findings.found.front().second);
}

bool ScanRun::ReportFindings(const std::wstring& path, const FileFindings& findings) {
  if (findings.problem != FileProblem::None && !Message(ProblemMessage(findings.problem), path)) return false;
  // Detections are reported once the file's place is given up: the caller's handler may take
  // as long as it likes without keeping other scans' files out.
  for (const auto& [object, detection] : findings.found) Report(kObjectFile, object, detection);
  return !stopped_;
}

bool ScanRun::Deliver(const std::wstring& path, const FileFindings& findings) {
  if (stopped_) return false;
  if (!findings.wanted) return true;
  return Message(kMessageFile, path) && ReportFindings(path, findings);
}

void ScanRun::ScanFile(const std::wstring& path) {
  if (stopped_ || !config_.WantsFile(path)) return;
  if (!Message(kMessageFile, path)) return;
  ReportFindings(path, Examine(path));
}

std::vector<std::pair<std::wstring, Detection>> ScanRun::ScanArchive(const std::wstring& path,
                                                                    std::span<const uint8_t> archive) const {
  std::vector<std::pair<std::wstring, Detection>> found;
  ForEachZipMember(archive, config_.CompressedFileSize, [&](const std::wstring& name, std::span<const uint8_t> bytes) {
    const std::wstring object = path + L"/" + name;
    const auto md5 = [&] { return DigestText(BytesMd5(bytes.data(), bytes.size())); };
    if (const Detection detection = Judge(object, ClassifyImage(bytes, *signatures_), md5)) {
      found.emplace_back(object, detection);
    }
    return true;
  });
  return found;
}

void ScanRun::ScanModule(DWORD processId, const std::wstring& path) {
  if (stopped_) return;
  // The upper-case key lets spellings that differ only in case share one verdict. Empty verdicts
  // are kept too, so a module without a detection is neither read nor announced again.
  const std::wstring key = UpperText(path);
  auto known = modules_.find(key);
  if (known == modules_.end()) {
    if (!Message(kMessageFile, path)) return;
    known = modules_.emplace(key, Classify(path)).first;
  }
  // A cached detection is still reported per call: one detected module loaded in three processes
  // gives one classification and three reports.
  if (known->second) Report(kObjectProcess, L"[" + std::to_wstring(processId) + L"] " + path, known->second);
}

bool ScanRun::Message(uint8_t type, const std::wstring& text) {
  if (stopped_) return false;
  // A non-zero answer from the handler stops the run for good, as nothing resets the flag. Without
  // a handler the run cannot be stopped.
  if (message_ && message_(type, text.c_str()) != 0) stopped_ = true;
  return !stopped_;
}

bool ScanRun::Progress(double fraction) {
  // Truncation to whole percents thins the messages: 0.251 and 0.259 both give 25, so the second
  // sends nothing. The starting value of -1 lets the first call through even at 0.
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
  if (percent == lastPercent_) return !stopped_;
  lastPercent_ = percent;
  return Message(kMessageProgress, ProgressText(fraction));
}

void ScanRun::Report(uint8_t type, const std::wstring& object, const Detection& detection) {
  // Detections are counted even when no handler is set.
  ++found_;
  if (infection_) {
    // The converted name is a temporary that lives only until this call returns, so a handler that
    // keeps the text must copy it.
    infection_(type, object.c_str(), WideFromAscii(detection.Name).c_str(), static_cast<uint8_t>(detection.Category));
  }
}

}  // namespace dw::engine
