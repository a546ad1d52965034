// One scan call with the settings and signatures it started with; see ScanRun.h.
#include "ScanRun.h"

#include <algorithm>
#include <cmath>

#include "ContentGate.h"
#include "FileContent.h"
#include "Hash.h"
#include "ZipMembers.h"

namespace dw::engine {
namespace {

std::wstring WideFromAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string NarrowHex(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A read buffer kept between files; a larger one is given back once its file is done, so that a
// scan waiting between files holds no more than this.
constexpr size_t kKeptBufferBytes = 1024 * 1024;

}  // namespace

std::wstring ProgressText(double fraction) {
  const auto tenThousandths = static_cast<long>(std::lround(std::clamp(fraction, 0.0, 1.0) * 10000.0));
  wchar_t text[16];
  swprintf(text, std::size(text), L"%ld.%04ld", tenThousandths / 10000, tenThousandths % 10000);
  return text;
}

ScanRun::ScanRun(ScanConfig config, std::shared_ptr<const SignatureDatabase> signatures, MessageHandler message,
                 InfectionHandler infection)
    : config_(std::move(config)), signatures_(std::move(signatures)), message_(message), infection_(infection) {}

template <typename Md5Text>
Detection ScanRun::Judge(const std::wstring& object, Detection detection, Md5Text&& md5Text) {
  if (!detection) return detection;
  if (signatures_->FalsePositiveCount() != 0 && signatures_->IsFalsePositive(LowerAscii(NarrowHex(md5Text())))) {
    return {};
  }
  if (config_.Suppresses(object, detection)) return {};
  return detection;
}

void ScanRun::ReleaseLargeBuffer() {
  if (buffer_.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(buffer_);
}

Detection ScanRun::Classify(const std::wstring& path) {
  const ContentGate::Place place;
  const auto bytes = ReadFileContent(path, buffer_, ContentKinds::Programs);
  const Detection detection = Judge(path, ClassifyImage(bytes, *signatures_), [&] { return FileMd5Text(path); });
  ReleaseLargeBuffer();
  return detection;
}

void ScanRun::ScanFile(const std::wstring& path) {
  if (stopped_ || !config_.WantsFile(path)) return;
  if (!Message(kMessageFile, path)) return;
  const bool archives = (config_.Settings & kScanArchives) != 0;
  // Detections are reported once the file's place is given up: the caller's handler may take
  // as long as it likes without keeping other scans' files out.
  std::vector<std::pair<std::wstring, Detection>> found;
  {
    const ContentGate::Place place;
    const auto bytes =
        ReadFileContent(path, buffer_, archives ? ContentKinds::ProgramsAndArchives : ContentKinds::Programs);
    if (archives && IsZipArchive(bytes)) {
      found = ScanArchive(path, bytes);
    } else if (const Detection detection = Judge(path, ClassifyImage(bytes, *signatures_), [&] { return FileMd5Text(path); })) {
      found.emplace_back(path, detection);
    }
    ReleaseLargeBuffer();
  }
  for (const auto& [object, detection] : found) Report(kObjectFile, object, detection);
}

std::vector<std::pair<std::wstring, Detection>> ScanRun::ScanArchive(const std::wstring& path,
                                                                    std::span<const uint8_t> archive) {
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
  const std::wstring key = UpperText(path);
  auto known = modules_.find(key);
  if (known == modules_.end()) {
    if (!Message(kMessageFile, path)) return;
    known = modules_.emplace(key, Classify(path)).first;
  }
  if (known->second) Report(kObjectProcess, L"[" + std::to_wstring(processId) + L"] " + path, known->second);
}

bool ScanRun::Message(uint8_t type, const std::wstring& text) {
  if (stopped_) return false;
  if (message_ && message_(type, text.c_str()) != 0) stopped_ = true;
  return !stopped_;
}

bool ScanRun::Progress(double fraction) {
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
  if (percent == lastPercent_) return !stopped_;
  lastPercent_ = percent;
  return Message(kMessageProgress, ProgressText(fraction));
}

void ScanRun::Report(uint8_t type, const std::wstring& object, const Detection& detection) {
  ++found_;
  if (infection_) {
    infection_(type, object.c_str(), WideFromAscii(detection.Name).c_str(), static_cast<uint8_t>(detection.Category));
  }
}

}  // namespace dw::engine
