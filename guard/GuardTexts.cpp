// The guard's texts; see GuardTexts.h.
#include "GuardTexts.h"

namespace dw::guard {

// Used for each new language object, before anything is loaded into it, so the guard's keys have
// English texts from the start.
void SetGuardDefaults(ui::TLanguage& language) {
  static constexpr const wchar_t* kDefaults[][2] = {
      {L"msgApplicationTitle", L"Vantrel DialWard 2.0 - Guard"},
      {L"msgMenuItem1", L"Vantrel DialWard"},
      {L"msgMenuItem2", L"Update now"},
      {L"msgMenuItem3", L"Scan now"},
      {L"msgMenuItem4", L"Exit"},
      {L"msgGuardExit",
       L"Do you really want to exit the Vantrel Guard? If the Guard does not run, the Malware protection is not "
       L"active."},
      {L"msgID_DIALERMemo",
       L"While executing the program Vantrel detected a possible malicious behavior. The program is trying to "
       L"establish a dial up connection. If this is not your internet connection, fax or terminal software you "
       L"should terminate the program and send the file in for analysis."},
      {L"msgDialer", L"Found a possible dialer"},
      {L"msgRASDialer", L"Found a possible RAS dialer"},
      {L"msgTAPIDialer", L"Found a possible TAPI dialer"},
      {L"msgCAPIDialer", L"Found a possible CAPI dialer"},
      {L"msgCompanyDialer", L"File includes references to a Dialer company"},
  };
  for (const auto& entry : kDefaults) language.SetString(entry[0], entry[1]);
}

// The defaults make Get usable before the first Load, and language_ is never null for a caller.
GuardTexts::GuardTexts(std::wstring programFolder) : programFolder_(std::move(programFolder)) {
  language_ = std::make_unique<ui::TLanguage>(programFolder_);
  SetGuardDefaults(*language_);
}

void GuardTexts::Load(HWND form) {
  // A fresh object, so that a language change leaves no text of the previous language behind.
  auto language = std::make_unique<ui::TLanguage>(programFolder_);
  SetGuardDefaults(*language);
  language->LoadForm(kGuardLanguageSection, form);
  // The lock is taken only for the exchange. Loading happens before it on an object nobody else
  // sees, so alert callbacks on other threads do not wait for it and never meet a half-filled
  // language.
  std::lock_guard guard(lock_);
  language_ = std::move(language);
}

std::wstring GuardTexts::Get(const wchar_t* key) const {
  // The text is returned by value, so it stays valid when Load replaces the language right
  // afterwards.
  std::lock_guard guard(lock_);
  return language_->GetString(key);
}

}  // namespace dw::guard
