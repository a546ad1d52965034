// Reading the engine's signature files; see SignatureDatabase.h.
#include "SignatureDatabase.h"

#include <windows.h>

#include <algorithm>

#include "FileSystem.h"
#include "Handle.h"

namespace dw::engine {
namespace {

// Largest signature file read; the real ones are a few kilobytes.
constexpr DWORD kMaxSignatureFile = 16 * 1024 * 1024;
constexpr wchar_t kRulesFileName[] = L"dialing.rules";

// A file that is missing, too large or unreadable gives an empty text, which adds no signatures
// and does not stop the load.
std::string ReadWholeFile(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxSignatureFile) return {};
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() && (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))) return {};
  // Trimming to the count actually read keeps a short read from leaving zero bytes at the end.
  text.resize(read);
  return text;
}

// Empty fields are kept, so the field count stays exact: a line with three tabs yields four fields
// even if the last is empty, and AddLine then drops it.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool IsMd5Hex(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool IsSignatureFileName(const std::wstring& name) {
  // The length test must come first, because `begin() + 8` is not valid on a shorter name.
  return name.size() >= 8 && std::all_of(name.begin(), name.begin() + 8, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::optional<SignatureDatabase> SignatureDatabase::Load(const std::wstring& databaseFolder, const std::wstring& extraFile) {
  SignatureDatabase database;
  std::wstring folder = databaseFolder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  folder += L"Signatures\\";
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (find) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSignatureFileName(found.cFileName)) {
        names.emplace_back(found.cFileName);
      }
    } while (FindNextFileW(find.Get(), &found));
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) database.AddText(ReadWholeFile(folder + name));
  if (!extraFile.empty()) database.AddText(ReadWholeFile(extraFile));
  if (IsExistingFile(folder + kRulesFileName) && !database.SetRulesText(ReadWholeFile(folder + kRulesFileName))) {
    return std::nullopt;
  }
  if (!database.Build()) return std::nullopt;
  return database;
}

void SignatureDatabase::AddText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AddLine(line);
    // After a last line without a newline this steps one past the size, which ends the loop.
    start = end + 1;
  }
}

void SignatureDatabase::AddLine(const std::string& line) {
  if (line.empty() || line[0] == ';') return;
  const auto fields = SplitTabs(line);
  // The tests on the name apply to false positives too, so a category 0 line also needs a
  // non-empty name of at most 200 bytes.
  if (fields.size() != 3 || fields[1].empty() || fields[1].size() > 200) return;
  if (fields[0] == "0") {
    // Stored in lower case because IsFalsePositive compares exactly; callers must pass lower-case
    // hex.
    if (IsMd5Hex(fields[2])) falsePositives_.insert(LowerAscii(fields[2]));
    return;
  }
  int32_t category = 0;
  if (fields[0] == "10") {
    category = kCategoryCompany;
  } else if (fields[0] == "100") {
    category = kCategoryOther;
  } else {
    return;
  }
  // Find uses the matcher's numbers as indexes into signatures_, so the two must grow together. A
  // refused pattern therefore adds no signature, and no other code may add to just one of them.
  if (!matcher_.Add(fields[2])) return;
  signatures_.push_back({category, fields[1], fields[2]});
}

bool SignatureDatabase::SetRulesText(const std::string& text) {
  auto parsed = DialingRules::Parse(text);
  if (!parsed) return false;
  // A file without a dial rule would switch detection off: the shipped rules stay then.
  if (parsed->HasDialRules()) rules_ = std::make_shared<const DialingRules>(std::move(*parsed));
  return true;
}

std::optional<Signature> SignatureDatabase::Find(std::span<const uint8_t> bytes) const {
  std::optional<size_t> best;
  matcher_.Find(bytes, [&](uint32_t number) {
    // With hits 5 (category 100), 7 (10), 2 (100) and 3 (10), in that order, 5 is taken first and
    // 7 replaces it as a company reference. Then 2 loses despite its lower number, because the
    // categories differ, and 3 replaces 7 as the earlier one of the same category. The result does
    // not depend on the order of the hits.
    const bool better = !best || (signatures_[number].Category == kCategoryCompany &&
                                  signatures_[*best].Category != kCategoryCompany) ||
                        (signatures_[number].Category == signatures_[*best].Category && number < *best);
    if (better) best = number;
    return true;  // every hit is weighed: a later one may be a company reference
  });
  if (!best) return std::nullopt;
  return signatures_[*best];
}

}  // namespace dw::engine
