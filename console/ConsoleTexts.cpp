// The console's message table; see ConsoleTexts.h.
#include "ConsoleTexts.h"

#include "ScanReport.h"

namespace dw::console {

namespace {

// Keys the console shows; texts of pages that have not been built yet keep their keys for the
// language files that carry them.
constexpr const wchar_t* kDefaults[][2] = {
    {L"msgSecurityStatus", L"Security Status"},
    {L"msgQuarantine", L"Quarantine"},
    {L"msgConfiguration", L"Configuration"},
    {L"msgUpdate", L"Update"},
    {L"msgChooseLanguage", L"Choose Language..."},
    {L"msgDialWardEnabled", L"DialWard prevention enabled"},
    {L"msgDialWardDisabled", L"DialWard prevention disabled"},
    {L"msgEnable", L"enable"},
    {L"msgDisable", L"disable"},
    {L"msgFileNameList", L"Filename"},
    {L"msgDiagnosisList", L"Diagnosis"},
    {L"msgNotAdministrator", L"Vantrel needs to be run with administrative rights. Do you want to execute the program?"},
    {L"msgAppRestart",
     L"Vantrel DialWard must be restarted to load the updated modules. Do you want to restart it now?"},
    {L"msgWantToUpdate",
     L"It is highly recommended to run an online update before using the program. Do you want to update now?"},
    {L"msgRunUpdate", L"Do you want to startup update?"},
    {L"msgPossibleDialer", L"Possible dialer"},
    {L"msgDialer", L"Possible dialer"},
    {L"msgRASDialer", L"Possible RAS dialer"},
    {L"msgTAPIDialer", L"Possible TAPI dialer"},
    {L"msgCAPIDialer", L"Possible CAPI dialer"},
    {L"msgCompanyDialer", L"File includes references to a Dialer company"},
    {L"msgErrorScanning", L"Error while scanning"},
    {L"msgScanning", L"Scanning %s "},
    {L"msgScanFinished", L"Finished! No Dialers have been found during the scan!"},
    {L"msgTextFiles", L"Text Files"},
    {L"msgSelectSaveReportDestination", L"Save report file as"},
    {L"msgSelectFolder", L"Select folder for scan"},
    {L"msgWantToSkanNetWorkDisk",
     L"You have chosen to scan one or more network shares. To scan them Vantrel DialWard must be restarted without "
     L"service support, do you want to do it?"},
    {L"msgYes", L"Yes"},
    {L"msgNo", L"No"},
    {L"msgUser", L"User"},
    {L"msgLow", L"Low"},
    {L"msgMedium", L"Medium"},
    {L"msgHigh", L"High"},
    {L"msgMonitor", L"Monitor"},
    {L"msgDays", L"Days"},
    {L"gridRiskLevel", L"Risk Level"},
    {L"msgReportNotSaved", L"The scan report could not be saved."},
    {L"msgSendBugReport", L"Vantrel DialWard ended unexpectedly last time. Do you want to send the error report?"},
    {L"msgBugReportSent", L"Thank you, the error report has been sent."},
    {L"msgBugReportNotSent", L"The error report could not be sent."},
    {L"gridSource", L"Source"},
    {L"gridInfection", L"Infection"},
    {L"gridDate", L"Date"},
    {L"gridSubmitted", L"Submitted"},
    {L"msgItemSelectAll", L"Select All"},
    {L"msgItemSelectNothing", L"Select nothing"},
    {L"msgItemInvert", L"Invert"},
    {L"msgDatFiles", L"DAT files"},
    {L"msgFileSaved", L"Malware copy was saved successfully"},
    {L"msgSaveFileAs", L"Save file as"},
    {L"msgAllFiles", L"All files"},
    {L"msgSelectSubmitFiles", L"Please select files detected by heuristics or added by you, not yet submitted."},
    {L"msgAlreadySubmited", L"The selected files could not be prepared for submission."},
    {L"msgRestoreFailed", L"These files could not be restored to their places and stay in the quarantine:"},
    {L"msgFileNotSaved", L"Not every copy could be saved."},
    {L"msgNotQuarantined", L"The file could not be moved into the quarantine:"},
    {L"msgBackQuarantine", L"Back to the Quarantine"},
    {L"gridFilename", L"Filename"},
    {L"gridMode", L"Mode"},
    {L"msgAllow", L"Allow"},
    {L"msgDeny", L"Deny"},
    {L"msgConnectionSettings-0",
     L"Please enter the proxy server and its port and, when authentication is required, the user name and the "
     L"password."},
    {L"msgConnectionSettings-1", L"The proxy server, the port and the user name cannot contain the character \"|\"."},
    {L"msgConnectionSettings-2", L"The password could not be stored safely on this computer."},
    {L"msgSettingNotSaved",
     L"Your change could not be saved: neither the protection service nor this account could write the settings "
     L"of DialWard. The previous setting stays in effect."},
    {L"msgRuleNotSaved",
     L"The rule could not be saved: neither the protection service nor this account could write the rules of "
     L"DialWard. The previous rule stays in effect."},
};

}  // namespace

void RegisterConsoleDefaults(ui::TLanguage& language) {
  for (const auto& entry : kDefaults) language.SetString(entry[0], entry[1]);
  for (const ReportDefaultText& entry : ReportDefaultTexts()) language.SetString(entry.key, entry.text);
}

void LoadConsoleTexts(ui::TLanguage& language, HWND window) {
  RegisterConsoleDefaults(language);
  language.LoadForm(kConsoleLanguageSection, window);
}

}  // namespace dw::console
