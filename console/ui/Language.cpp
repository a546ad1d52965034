// Language texts and form captions from "Languages\<code>.lng".
#include "Language.h"

#include <cwctype>

#include "IniFile.h"
#include "ProductStore.h"

namespace dw::ui {
namespace {

constexpr wchar_t kLanguagesFolder[] = L"Languages\\";
constexpr wchar_t kCaptionKey[] = L"Caption";
constexpr wchar_t kCaptionLabel[] = L"labCaption";
constexpr size_t kMaxCodeLength = 32;

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

// A language tag: letters, digits, "-" and "_" only and no device name, so that it cannot lead
// the file name elsewhere.
bool IsPlainLanguageTag(std::wstring_view code) {
  if (code.empty() || code.size() > kMaxCodeLength) return false;
  for (wchar_t c : code) {
    // Upper-case letters are refused here, so the caller lower-cases the code first.
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
    if (!plain) return false;
  }
  return !IsReservedDeviceName(code);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Puts the product version in place of the first "%s" of a caption label and gives the form the
// same caption.
void FormatCaptionLabel(HWND form) {
  HWND label = FindComponent(form, kCaptionLabel);
  if (!label) return;
  const int length = GetWindowTextLengthW(label);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The buffer has one extra place for the terminator; the resize cuts it to what was really
  // copied.
  text.resize(static_cast<size_t>(GetWindowTextW(label, text.data(), length + 1)));
  const size_t at = text.find(L"%s");
  if (at == std::wstring::npos) return;
  // With version "3.5" a label "Suite %s" becomes "Suite 3.5". A label without the placeholder
  // leaves the form's caption alone.
  text.replace(at, 2, kProductVersionText);
  SetWindowTextW(label, text.c_str());
  SetWindowTextW(form, text.c_str());
}

}  // namespace

bool IsMessageKey(std::wstring_view key) {
  return StartsWithNoCase(key, L"msg") || StartsWithNoCase(key, L"help") || StartsWithNoCase(key, L"grid");
}

std::wstring StoredLanguageCode() {
  std::wstring code = store::ReadLanguage();
  for (wchar_t& c : code) c = static_cast<wchar_t>(std::towlower(c));
  return IsPlainLanguageTag(code) ? code : std::wstring(kDefaultLanguageCode);
}

TLanguage::TLanguage(std::wstring programFolder) : programFolder_(std::move(programFolder)) {
  if (!programFolder_.empty() && programFolder_.back() != L'\\') programFolder_ += L'\\';
}

std::wstring TLanguage::GetString(std::wstring_view key) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [name, text] : texts_) {
    // The match is case-sensitive, unlike IsMessageKey. The text is returned as a copy, so it
    // stays valid after the lock is released.
    if (name == key) return text;
  }
  return {};
}

void TLanguage::SetString(std::wstring_view key, std::wstring_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [name, value] : texts_) {
    if (name == key) {
      value = text;
      return;
    }
  }
  texts_.emplace_back(std::wstring(key), std::wstring(text));
}

std::wstring TLanguage::Code() const {
  const std::wstring folder = programFolder_ + kLanguagesFolder;
  const std::wstring code = StoredLanguageCode();
  // Falls back to the default code without checking that its file exists; LanguageFile makes that
  // check.
  if (IsFolder(folder) && IsReadableIniFile(folder + code + L".lng")) return code;
  return kDefaultLanguageCode;
}

std::wstring TLanguage::LanguageFile() const {
  const std::wstring folder = programFolder_ + kLanguagesFolder;
  if (!IsFolder(folder)) return {};
  const std::wstring file = folder + Code() + L".lng";
  return IsReadableIniFile(file) ? file : std::wstring();
}

bool TLanguage::LoadForm(std::wstring_view section, HWND form) {
  const std::wstring file = LanguageFile();
  if (file.empty()) return false;
  for (const auto& [key, text] : ReadIniSection(file, section)) {
    // Message keys are tested first, so a component whose name starts with "msg", "help" or "grid"
    // cannot get its caption from the file.
    if (IsMessageKey(key)) {
      SetString(key, text);
    } else if (!form) {
      // Without a form only the message texts are loaded.
      continue;
    } else if (key == kCaptionKey) {
      SetWindowTextW(form, text.c_str());
    } else if (HWND component = FindComponent(form, key)) {
      SetWindowTextW(component, text.c_str());
    }
  }
  // Runs after the loop, so that it finds the placeholder in the label text just loaded; its
  // result replaces a caption set by the "Caption" key.
  if (form) FormatCaptionLabel(form);
  return true;
}

}  // namespace dw::ui
