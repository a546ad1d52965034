// Shows the kit's notice and message box on the desktop, to look at them by eye (not a test):
// an info box slides in at the taskbar, then a Yes/No message box waits for an answer.
#include <windows.h>

#include "InfoBox.h"
#include "MessageBox.h"

int wmain() {
  dw::ui::TInfoBox info;
  info.Title = L"Vantrel DialWard";
  info.Message = L"A program tried to dial a premium-rate number. The call was blocked.[eol]"
                 L"[url=https://www.example.com/dialers]What is a dialer?[/url]";
  info.LeftTag = L"Show details";
  info.RightTag = L"Close";
  info.Show();
  // Let the notice slide in while the message box waits.
  return dw::ui::ShowMessageBox(nullptr, 1,
                                L"Do you really want to exit the Vantrel Guard? If the Guard does not run, the "
                                L"Malware protection is not active.",
                                L"DialWard");
}
