// TRulesetForm ("Ruleset config"): the modal form that adds or edits the whole-program rule of one
// path, "Always allow this application" or "Always deny this application". It saves the rule
// itself through the rule model; the rules list then shows what was stored.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "GdiHandles.h"
#include "Language.h"
#include "ModalForm.h"

namespace dw::console {

inline constexpr wchar_t kRulesetFormClass[] = L"TRulesetForm";
inline constexpr wchar_t kRulesetSection[] = L"Ruleset config";

class TRulesetForm : public TModalForm {
 public:
  explicit TRulesetForm(std::wstring programFolder);

  // Edits the rule of `path` (empty: a new rule) modally to owner. The path whose rule "OK" saved,
  // or nothing when the form was cancelled.
  std::optional<std::wstring> ShowModal(HWND owner, const std::wstring& path);

 private:
  bool OnCommand(int id, int code) override;
  bool Create(HWND owner);
  void ShowIcon(const std::wstring& path);
  void Browse();
  void Save();

  ui::TLanguage language_;  // the form's own: section "Ruleset config"
  std::wstring startPath_;
  std::wstring savedPath_;
  HWND path_ = nullptr;
  HWND icon_ = nullptr;
  HWND trust_ = nullptr;
  HWND deny_ = nullptr;
  ui::ScopedIcon shownIcon_;
};

// The path as typed, without surrounding blanks and quotes.
std::wstring TrimmedPath(const std::wstring& typed);

}  // namespace dw::console
