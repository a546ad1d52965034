// The note sent with suspect files, stored in the setting Submit: "|" + the note in double quotes
// + "|" + the sender's name + "|" + the e-mail address + "|". In the note each CR LF is written as
// the four characters \r\n and each double quote as \".
#pragma once

#include <string>

namespace dw::console {

struct SubmitNote {
  std::wstring note;  // as stored: quoted and escaped
  std::wstring name;
  std::wstring email;
};

// The stored fields; empty ones when Submit is missing or malformed.
SubmitNote ReadSubmitNote();
// The Submit value for a note as typed. Bars, which separate the fields, are left out of all three.
std::wstring FormatSubmitNote(const std::wstring& note, const std::wstring& name, const std::wstring& email);

}  // namespace dw::console
