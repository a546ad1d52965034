// Installing a waiting update; see FolderInstall.h.
#include "FolderInstall.h"

#include <windows.h>

#include "FileSystem.h"
#include "FileText.h"
#include "Hash.h"
#include "UpdateIni.h"
#include "UpdateSignature.h"

namespace dw::swap {
namespace {

using update::UpdateEntry;

// Larger than any signature the publisher's key can make; a bigger file is no signature.
constexpr size_t kMaxSignatureBytes = 4096;

bool MatchesEntry(const std::wstring& path, const UpdateEntry& entry) {
  if (update::FileSizeOf(path) != entry.Size || FileMd5Text(path) != entry.Md5) return false;
  return entry.Sha256.empty() || FileSha256Text(path) == entry.Sha256;
}

// A new name in the destination's folder for the copy that is checked before it takes the
// destination's place; empty when none can be made.
std::wstring StagingFile(const std::wstring& folder) {
  wchar_t name[MAX_PATH] = {};
  if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"vts", 0, name)) return {};
  return name;
}

// Copies source to a staging file beside destination, checks that copy against the entry and
// moves it over destination. The program folder is the administrators' own, so what is checked
// there is what gets installed, whatever happens to the source meanwhile.
bool InstallOne(const std::wstring& source, const std::wstring& destination, const UpdateEntry& entry) {
  const std::wstring folder = update::FolderOf(destination);
  if (!ForceFolder(folder)) return false;
  const std::wstring staging = StagingFile(folder);
  if (staging.empty()) return false;
  const bool installed = CopyFileW(source.c_str(), staging.c_str(), FALSE) && MatchesEntry(staging, entry) &&
                         MoveFileExW(staging.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!installed) DeleteFileW(staging.c_str());
  return installed;
}

}  // namespace

InstallResult InstallFromFolder(const std::wstring& sourceFolder, const std::wstring& programFolder) {
  InstallResult result;
  if (sourceFolder.empty() || programFolder.empty()) return result;  // never a folder relative to wherever
  // The list is read once and its signature checked over those very bytes.
  const std::string list = update::ReadFileBytes(sourceFolder + L"update.ini", update::kMaxUpdateIniBytes);
  if (list.empty()) return result;
  const std::string signature =
      update::ReadFileBytes(sourceFolder + L"update.ini" + update::kSignatureSuffix, kMaxSignatureBytes);
  if (!update::VerifyUpdateSignature(list, signature)) return result;
  const auto ini = update::IniText::Parse(list, update::kMaxUpdateIniBytes);
  if (!ini) return result;
  const update::UpdateList updates = update::ReadUpdateList(*ini);
  if (updates.Error != update::UpdateIniError::None) return result;
  result.ListAccepted = true;

  for (const UpdateEntry& entry : updates.Entries) {
    // Every path passed the list's check: relative, without "." or ".." parts, no drive or device.
    const std::wstring source = sourceFolder + entry.Path;
    const std::wstring destination = programFolder + entry.Path;
    if (!IsExistingFile(source) || !MatchesEntry(source, entry) || !InstallOne(source, destination, entry)) {
      ++result.Skipped;
      continue;
    }
    DeleteFileW(source.c_str());
    ++result.Installed;
  }
  return result;
}

}  // namespace dw::swap
