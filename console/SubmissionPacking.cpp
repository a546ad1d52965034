// Packing quarantined files for analysis; see SubmissionPacking.h.
#include "SubmissionPacking.h"

#include <windows.h>

#include "ConsoleValues.h"
#include "FileSystem.h"
#include "ProductStore.h"
#include "SubmitNote.h"

namespace dw::console {
namespace {

std::optional<int64_t> FirstNumber(const std::wstring& value) {
  const std::vector<std::wstring> fields = BarFields(value);
  if (fields.empty() || fields[0].empty() || fields[0].size() > 18) return std::nullopt;
  for (wchar_t c : fields[0]) {
    if (c < L'0' || c > L'9') return std::nullopt;
  }
  return std::stoll(fields[0]);
}

}  // namespace

std::wstring LastUpdateForSubmission(const std::wstring& lastUpdated, const std::wstring& timeDelta) {
  if (lastUpdated.size() < 2) return {};
  const std::optional<int64_t> last = FirstNumber(lastUpdated);
  if (!last) return {};
  return std::to_wstring(*last + FirstNumber(timeDelta).value_or(0));
}

std::wstring PackForSubmission(const engine::Exports& engine, int index, const QuarantineEntry& entry,
                               const std::wstring& quarantineFolder) {
  const std::wstring temporary = TemporaryFolder();
  if (temporary.empty() || !engine.RestoreQuarantineEntry || !engine.PackSubmitFile) return {};
  // A plain copy of the file goes with the package's making; it is a suspect program, so it does
  // not stay in the temporary folder afterwards.
  const std::wstring copy = temporary + FileNameOf(entry.path);
  if (engine.RestoreQuarantineEntry(index, copy.c_str()) != 1) return {};
  const SubmitNote note = ReadSubmitNote();
  const std::wstring lastUpdate = LastUpdateForSubmission(store::ReadSetting(L"LastUpdated"), store::ReadSetting(L"TimeDelta"));
  if (engine.SetQuarantineDirectoryPath) engine.SetQuarantineDirectoryPath(temporary.c_str());
  const wchar_t* packed = engine.PackSubmitFile(index, temporary.c_str(), entry.name.c_str(), entry.path.c_str(),
                                                lastUpdate.c_str(), note.note.c_str(), note.name.c_str(),
                                                note.email.c_str());
  const std::wstring package = packed != nullptr ? packed : L"";
  if (engine.SetQuarantineDirectoryPath) engine.SetQuarantineDirectoryPath(quarantineFolder.c_str());
  DeleteFileW(copy.c_str());
  return package;
}

}  // namespace dw::console
