// The product editions the service program carries; see Editions.h.
#include "Editions.h"

#include <windows.h>

namespace dw::service {

// Holds the table of editions and finds one by command-line key or service name. The table is
// built on first use and does not change afterwards, so the pointers and references that
// ParsedCommandLine and TEditionService keep to its entries stay valid.
const std::vector<Edition>& Editions() {
  // The order counts, as ParseCommandLine takes the first row whose key was given. Rows may share
  // a pipe: VTFREE and VTCMD both list VANTREL_FREE_PIPE, so a pipe name does not identify an
  // edition.
  static const std::vector<Edition> editions = {
      {L"VTSUITE", L"vtSuite", L"Vantrel Suite Service", L"\\Software\\Tessaly Software\\Vantrel",
       {L"VANTREL_SUITE_PIPE"}, {L"vtctxmenu.dll", L"vtctxmenu64.dll"}},
      {L"VTDIALWARD", L"vtDialWard", L"Vantrel DialWard Service", L"\\Software\\Tessaly Software\\Vantrel DialWard",
       {L"VANTREL_DIALWARD_PIPE"}, {}},
      {L"VTFREE", L"vtfree", L"Vantrel Free Service", L"\\Software\\Tessaly Software\\Vantrel Free",
       {L"VANTREL_FREE_PIPE"}, {L"vtfreectxmenu.dll", L"vtfreectxmenu64.dll"}},
      {L"VTCMD", L"vtCmd", L"Vantrel Command Line Scanner Service", L"\\Software\\Tessaly Software\\Vantrel",
       {L"VANTREL_FREE_PIPE", L"ORVOLO_PIPE"}, {}},
      {L"ORVOLO", L"Orvolo", L"Orvolo Service", L"\\Software\\Tessaly Software\\Orvolo", {L"ORVOLO_PIPE"}, {}},
  };
  return editions;
}

const Edition* FindEdition(const std::wstring& keyOrServiceName) {
  for (const auto& edition : Editions()) {
    if (_wcsicmp(edition.Key, keyOrServiceName.c_str()) == 0 ||
        _wcsicmp(edition.ServiceName, keyOrServiceName.c_str()) == 0) {
      return &edition;
    }
  }
  return nullptr;
}

}  // namespace dw::service
