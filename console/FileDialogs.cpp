// The console's file dialogs; see FileDialogs.h.
#include "FileDialogs.h"

#include <commdlg.h>

namespace dw::console {
namespace {

// Fills one OPENFILENAMEW from the question and shows either the save or the open dialog; the two
// public functions differ only in the flag they pass. An empty result stands for a cancelled
// dialog and for one that failed alike.
std::wstring Ask(const FileQuestion& question, bool save) {
  std::wstring file(MAX_PATH + 1, L'\0');
  // A proposed name of MAX_PATH characters or more is left out, and the box opens empty.
  if (question.proposed.size() < MAX_PATH) file.replace(0, question.proposed.size(), question.proposed);
  // The nulls are appended as single characters, because a literal containing them would end at
  // the first one.
  const std::wstring filter = question.filterName + L'\0' + question.pattern + L'\0' + L'\0';
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = question.owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = question.folder.empty() ? nullptr : question.folder.c_str();
  dialog.lpstrTitle = question.title.empty() ? nullptr : question.title.c_str();
  dialog.lpstrDefExt = question.extension;
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  return chosen ? std::wstring(file.c_str()) : std::wstring();
}

}  // namespace

std::wstring AskSavePath(const FileQuestion& question) { return Ask(question, true); }
std::wstring AskOpenPath(const FileQuestion& question) { return Ask(question, false); }

}  // namespace dw::console
