// The stored submission note; see SubmitNote.h.
#include "SubmitNote.h"

#include "ConsoleValues.h"
#include "ProductStore.h"

namespace dw::console {
namespace {

std::wstring WithoutBars(const std::wstring& text) {
  std::wstring kept;
  for (wchar_t c : text) {
    if (c != L'|') kept += c;
  }
  return kept;
}

std::wstring EscapedNote(const std::wstring& note) {
  std::wstring escaped = L"\"";
  for (size_t i = 0; i < note.size(); ++i) {
    if (note[i] == L'\r' && i + 1 < note.size() && note[i + 1] == L'\n') {
      escaped += L"\\r\\n";
      ++i;
    } else if (note[i] == L'"') {
      escaped += L"\\\"";
    } else if (note[i] != L'|') {
      escaped += note[i];
    }
  }
  return escaped + L"\"";
}

}  // namespace

SubmitNote ReadSubmitNote() {
  const std::vector<std::wstring> fields = BarFields(store::ReadSetting(L"Submit"));
  SubmitNote stored;
  if (fields.size() > 0) stored.note = fields[0];
  if (fields.size() > 1) stored.name = fields[1];
  if (fields.size() > 2) stored.email = fields[2];
  return stored;
}

std::wstring FormatSubmitNote(const std::wstring& note, const std::wstring& name, const std::wstring& email) {
  return L"|" + EscapedNote(note) + L"|" + WithoutBars(name) + L"|" + WithoutBars(email) + L"|";
}

}  // namespace dw::console
