// The update pass; see UpdatePass.h.
#include "UpdatePass.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "FileSystem.h"
#include "FileText.h"
#include "Handle.h"
#include "Hash.h"
#include "SettingsStore.h"
#include "UpdateConnection.h"
#include "UpdateIni.h"
#include "UpdateLogsTable.h"
#include "UpdateSignature.h"

namespace dw::update {
namespace {

// Runs one update pass: the list is fetched and proven by its signature before a field of it is
// parsed, then its entries are compared with the program folder, and the wanted ones are
// downloaded to the temporary folder, checked and handed to the installer. Pass::Run fixes that
// order. Evaluate fills a vector parallel to the entries, which the download loop in Run reads.
// session_ is the log row opened first; while it is 0, the pass writes no rows of its own. A stop
// travels through the shared terminated_ flag, which Report sets when the handler answers 1.
// RunUpdatePass turns exceptions into kPassFailed.
constexpr int kCodeTotal = 2;
constexpr int kCodeFile = 3;
constexpr int kCodeFileDone = 4;
constexpr int kCodePassEnded = 5;
constexpr int kCodeNews = 6;
constexpr int kCodeRestartWindows = 7;
constexpr int kCodeRefused = 8;
constexpr size_t kMaxSignatureBytes = 4096;

bool EndsWithNoCase(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// Cuts the file name off first, so a dot in a folder name does not count: "v1.2\readme" gives an
// empty text, "Help\German.chm" gives ".CHM".
std::wstring Extension(const std::wstring& path) {
  const std::wstring name = FileNameOf(path);
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? std::wstring() : UpperText(name.substr(dot));
}

// The address of a file's signature: ".sig" after the file name, before any query.
std::wstring SignatureUrl(const std::wstring& url) {
  const size_t query = url.find(L'?');
  if (query == std::wstring::npos) return url + kSignatureSuffix;
  return url.substr(0, query) + kSignatureSuffix + url.substr(query);
}

// The version a description carries after its last "-".
std::wstring VersionOf(const std::wstring& description) {
  const size_t dash = description.find_last_of(L'-');
  if (dash == std::wstring::npos) return {};
  std::wstring version = description.substr(dash + 1);
  // "Scanner - 1.2" leaves " 1.2" here, then "1.2". For blanks alone the search gives npos, and
  // erasing that many characters empties the text.
  version.erase(0, version.find_first_not_of(L' '));
  while (!version.empty() && version.back() == L' ') version.pop_back();
  return version;
}

// The file version of a program file's version resource, "n/a" when it has none.
std::wstring FileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"n/a";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"n/a";
  struct Translation {
    WORD Language;
    WORD CodePage;
  }* translation = nullptr;
  UINT length = 0;
  // The block is an array of language and code page pairs. The length test proves that at least
  // one is there; only the first is used.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return L"n/a";
  }
  wchar_t query[64] = {};
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation->Language, translation->CodePage);
  wchar_t* version = nullptr;
  if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&version), &length) || length == 0) return L"n/a";
  // The pointer leads into data, so the text is copied out before that buffer goes. wcsnlen drops
  // the terminator counted in length and stays in bounds if there is none.
  return std::wstring(version, wcsnlen(version, length));
}

class Pass {
 public:
  Pass(TUpdateConnection& connection, const PassSetting& setting, std::atomic<bool>& terminated)
      : connection_(connection), setting_(setting), terminated_(terminated) {}

  int64_t Run();

 private:
  int Report(int code, const std::wstring* text) {
    const int reply = setting_.Report ? setting_.Report(code, text) : 0;
    if (reply == 1) terminated_ = true;
    return reply;
  }
  int Report(int code, const std::wstring& text) { return Report(code, &text); }
  void LogValue(const wchar_t* column, int64_t value) {
    if (setting_.Log && session_) setting_.Log->SetSessionValue(session_, column, value);
  }
  void LogFinished() { LogValue(L"Finished", LocalUnixNow()); }

  std::optional<std::string> FetchVerifiedList();
  void StoreNews(const IniText& ini);
  uint64_t Evaluate(std::vector<UpdateEntry>& entries, std::vector<bool>& needed);
  bool Matches(const std::wstring& path, const UpdateEntry& entry) const;
  bool TryInstall(TFileInstaller& installer, const UpdateEntry& entry, int64_t detail);
  void CleanSignatures(int64_t base);
  void RecordModules();

  TUpdateConnection& connection_;
  const PassSetting& setting_;
  std::atomic<bool>& terminated_;
  int64_t session_ = 0;
  // Counts entries whose checked copy was handed to the installer, also when TryCopy answered
  // false.
  int64_t installed_ = 0;
};

// Has three outcomes that Run tells apart: nullopt when nothing was fetched, an empty text when
// the signature does not hold, else the list.
std::optional<std::string> Pass::FetchVerifiedList() {
  const std::wstring path = setting_.TempFolder + L"update.ini";
  if (connection_.FetchToFile(setting_.Url, path, kMaxUpdateIniBytes) == 0) return std::nullopt;
  // The signature is checked over these bytes and the same string is returned, so Run parses
  // exactly what was verified and does not read the file again.
  std::string list = ReadFileBytes(path, kMaxUpdateIniBytes);
  const auto signature = connection_.GetText(SignatureUrl(setting_.Url), kMaxSignatureBytes);
  if (list.empty() || !signature || !VerifyUpdateSignature(list, *signature)) {
    // An unsigned list is not left where the replacement tool would read it.
    DeleteFileW(path.c_str());
    return std::string();
  }
  return list;
}

void Pass::StoreNews(const IniText& ini) {
  for (int n = 1; n <= 5; ++n) {
    const std::wstring number = std::to_wstring(n);
    const std::wstring date = ini.Text(L"General", L"newsdate" + number, std::to_wstring(LocalUnixNow()));
    setting_.Settings->Write(Store::News, L"News" + number,
                             L"|" + ini.Text(L"General", L"news" + number) + L"|" +
                                 ini.Text(L"General", L"newslink" + number) + L"|" + date + L"|");
  }
}

// MD5 is computed first, and SHA-256 only when that matched and the entry carries one. The texts
// are compared exactly, so case counts.
bool Pass::Matches(const std::wstring& path, const UpdateEntry& entry) const {
  if (FileMd5Text(path) != entry.Md5) return false;
  return entry.Sha256.empty() || FileSha256Text(path) == entry.Sha256;
}

// Returns the byte total of the wanted entries and marks them in needed by index. The log and
// version rows are written before the tests that skip an entry, so files already current are
// recorded too.
uint64_t Pass::Evaluate(std::vector<UpdateEntry>& entries, std::vector<bool>& needed) {
  // The stored versions are rebuilt from this list, so programs it no longer names disappear.
  setting_.Settings->DeleteVersions();
  const std::wstring language = setting_.Settings->Language();
  uint64_t total = 0;
  int64_t count = 0;
  needed.assign(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::wstring extension = Extension(entry.Path);
    if (setting_.Log && session_ && extension != L".SIG" && extension != L".TRC") {
      setting_.Log->InsertOfferedFile(session_, entry.Url, entry.Path, entry.Name, static_cast<int64_t>(entry.Size),
                                      entry.Md5, entry.Description);
    }
    if (extension == L".EXE" || extension == L".DLL") {
      setting_.Settings->Write(Store::Versions, UpperText(FileNameOf(entry.Path)),
                               L"|" + entry.Md5 + L"|" + VersionOf(entry.Description) + L"|");
    }
    if (Matches(setting_.ProgramFolder + entry.Path, entry)) continue;
    const bool wantedHelp = setting_.Help && entry.Path.find(language + L".chm") != std::wstring::npos;
    // A .chm file gets past here only if help is wanted and its path holds the current language:
    // for "German", "German.chm" stays and "French.chm" is dropped.
    if (!wantedHelp && EndsWithNoCase(entry.Path, L".chm")) continue;
    if (!setting_.Languages && EndsWithNoCase(entry.Path, L".lng") &&
        entry.Path.find(language + L".lng") == std::wstring::npos) {
      continue;
    }
    needed[i] = true;
    total += entry.Size;
    ++count;
  }
  // In session 12 this deletes the offers of sessions below 11, keeping those of the previous pass
  // and this one.
  if (setting_.Log && session_) setting_.Log->PruneOfferedFilesBefore(session_ - 1);
  if (count == 0) {
    LogValue(L"Result", 3);
  } else {
    LogValue(L"FilesCount", count);
    LogValue(L"TotalSize", static_cast<int64_t>(total));
  }
  return total;
}

// Run calls this before a download, to use a file left by an earlier pass, and again after it.
// False means the temporary file is missing or fails its digests; true says only that the
// installer was given it, and the Copyed flag records what TryCopy answered.
bool Pass::TryInstall(TFileInstaller& installer, const UpdateEntry& entry, int64_t detail) {
  const std::wstring downloaded = setting_.TempFolder + entry.Path;
  if (GetFileAttributesW(downloaded.c_str()) == INVALID_FILE_ATTRIBUTES || !Matches(downloaded, entry)) return false;
  ++installed_;
  const bool copied = installer.TryCopy(UpperText(downloaded), UpperText(setting_.ProgramFolder + entry.Path));
  if (setting_.Log && detail) setting_.Log->SetDetailFlag(session_, detail, DetailFlag::Copyed, copied);
  return true;
}

// Keeps entries whose name starts with eight digits that are at least base: with base 500,
// "00000512.dat" stays, "00000499.dat" and "notes.txt" go.
void Pass::CleanSignatures(int64_t base) {
  const std::wstring folder = setting_.ProgramFolder + L"Signatures\\";
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring digits = name.substr(0, 8);
    // The length must be tested as well, since a short name such as "123" would pass the digit
    // test alone.
    const bool number = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), iswdigit);
    if (number && _wtoi64(digits.c_str()) >= base) continue;
    const std::wstring path = folder + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find.Get(), &found));
}

void Pass::RecordModules() {
  if (!setting_.Log || !session_) return;
  setting_.Log->PruneModulesBefore(setting_.Log->RecordCount() - 1);
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((setting_.ProgramFolder + L"*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    const std::wstring extension = Extension(name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (extension != L".DLL" && extension != L".EXE")) continue;
    const std::wstring path = setting_.ProgramFolder + name;
    setting_.Log->InsertModule(session_, LowerText(name), FileVersionOf(path), LowerText(FileMd5Text(path)));
  } while (FindNextFileW(find.Get(), &found));
}

int64_t Pass::Run() {
  const bool autoUpdate = LowerText(setting_.Url).find(L"autoupdate=1") != std::wstring::npos;
  // Finished and Result start at 0 and are filled in later through LogValue. A failed insert gives
  // 0, which turns LogValue into a no-op.
  if (setting_.Log) session_ = setting_.Log->InsertSession(autoUpdate, LocalUnixNow(), 0, 0, 0, 0);
  connection_.SetSession(session_);

  const auto list = FetchVerifiedList();
  if (!list || list->empty()) {
    LogFinished();
    LogValue(L"Result", -1);
    return list ? kPassNotSigned : kPassFailed;
  }
  const auto ini = IniText::Parse(*list, kMaxUpdateIniBytes);
  if (!ini) return kPassFailed;
  // Server time 1000 against a local 940 stores "|60|"; a local clock that runs ahead gives a
  // negative delta.
  if (const auto serverTime = ini->Number(L"General", L"ServerTime"); serverTime && *serverTime > 0) {
    setting_.Settings->Write(Store::Settings, L"TimeDelta", L"|" + std::to_wstring(*serverTime - LocalUnixNow()) + L"|");
  }
  UpdateList updates = ReadUpdateList(*ini);
  if (updates.Status >= 6 && updates.Status <= 10) {
    LogFinished();
    Report(kCodeRefused, std::to_wstring(updates.Status));
    return kPassFailed;
  }
  if (updates.Error != UpdateIniError::None) {
    LogFinished();
    LogValue(L"Result", -1);
    return kPassMalformedList;
  }
  const std::wstring news = ini->Text(L"General", L"news1");
  const std::wstring link = ini->Text(L"General", L"newslink1");
  if (!news.empty() && !link.empty()) Report(kCodeNews, news + L" [url=" + link + L"/]" + link + L"[/url]");
  StoreNews(*ini);

  std::vector<bool> needed;
  const uint64_t total = Evaluate(updates.Entries, needed);
  if (total > 0) {
    Report(kCodeTotal, std::to_wstring(total));
    InstallerSetting installerSetting = setting_.Installer;
    installerSetting.Log = setting_.Log;
    TFileInstaller installer(installerSetting);
    for (size_t i = 0; i < updates.Entries.size() && !terminated_; ++i) {
      if (!needed[i]) continue;
      const auto& entry = updates.Entries[i];
      // Report has set terminated_ by then, so the result logged below is 4.
      if (Report(kCodeFile, entry.Name + L"|" + entry.Description) == 1) break;
      int64_t detail = 0;
      if (setting_.Log && session_) {
        detail = setting_.Log->InsertFetchedFile(session_, entry.Path, static_cast<int64_t>(entry.Size), entry.Md5,
                                                 entry.Description, false, false);
      }
      if (!TryInstall(installer, entry, detail)) {
        const std::wstring target = setting_.TempFolder + entry.Path;
        const uint64_t size = connection_.Download(entry.Url, target);
        if (size != entry.Size) {
          // A file that failed its check is not left where a later pass or the replacement tool
          // would take it.
          DeleteFileW(target.c_str());
          LogFinished();
          LogValue(L"Result", 2);
          return kPassFailed;
        }
        if (setting_.Log && detail) setting_.Log->SetDetailFlag(session_, detail, DetailFlag::Downloaded, true);
        if (!TryInstall(installer, entry, detail)) break;
      }
      Report(kCodeFileDone, std::to_wstring(entry.Size));
    }
    if (updates.Base > 0) CleanSignatures(updates.Base);
    // Reached after a stop too, so files already handed over are still dealt with.
    installer.CopyQueue();
    if (installer.RestartNeeded()) Report(kCodeRestartWindows, nullptr);
    LogValue(L"Result", terminated_ ? 4 : 1);
    RecordModules();
  }
  Report(kCodePassEnded, nullptr);
  LogFinished();
  return installed_;
}

}  // namespace

// The try covers the whole function, the constructor included. Since failures are negative, a
// caller can tell them from a count.
int64_t RunUpdatePass(TUpdateConnection& connection, const PassSetting& setting, std::atomic<bool>& terminated) try {
  Pass pass(connection, setting, terminated);
  return pass.Run();
} catch (...) {
  return kPassFailed;
}

}  // namespace dw::update
