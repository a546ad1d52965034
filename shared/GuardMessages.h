// The window messages, class names and named objects through which the suite's programs reach the
// guard and the guard reaches them.
#pragma once

#include <windows.h>

namespace dw::guard {

inline constexpr wchar_t kGuardWindowClass[] = L"TDWGuardForm";
inline constexpr wchar_t kGuardWindowCaption[] = L"DialWard";
inline constexpr wchar_t kConsoleWindowClass[] = L"TaDialWard";
inline constexpr wchar_t kConsoleProgram[] = L"vtdialward.exe";
inline constexpr wchar_t kWizardWindowClass[] = L"TDWWizardMainForm";
inline constexpr wchar_t kServiceProgram[] = L"vthost.exe";

inline constexpr wchar_t kGuardMutex[] = L"vantrel_dwsentry";  // one guard per session namespace
inline constexpr wchar_t kInterceptionMutex[] = L"vantrel_ids";  // owned by the intercepting guard
inline constexpr wchar_t kConsoleMutex[] = L"vantrel_DialWard";
inline constexpr wchar_t kWizardMutex[] = L"vantrel_update";
inline constexpr wchar_t kServiceMutex[] = L"vtdialward_service";  // in the "Global\" namespace
inline constexpr wchar_t kGlobalServiceMutex[] = L"Global\\vtdialward_service";
inline constexpr wchar_t kServiceActivatedEvent[] = L"Global\\vtdialward_service_activated";

// Received by the guard.
inline constexpr UINT kMsgFilesUpdated = 1057;      // after an update; nothing to do
inline constexpr UINT kMsgCloseGuard = 1058;        // the console stops the guard
inline constexpr UINT kMsgLanguageChanged = 1059;   // reload texts
inline constexpr UINT kMsgStopInterception = 1066;  // result 1 when interception stopped
inline constexpr UINT kMsgStartInterception = 1067; // result 1 when interception runs
// Result 1 while the tray icon shows protection on, 0 while it shows it off (interception stopped,
// not started, or lost with the service until it runs again).
inline constexpr UINT kMsgProtectionShown = 1068;
inline constexpr UINT kMsgDeferredStartUp = 1074;   // posted by the start-up thread

// Posted to the console's window.
inline constexpr UINT kMsgConsoleUpdateNow = 1062;
inline constexpr UINT kMsgConsoleShow = 1063;
inline constexpr UINT kMsgConsoleScanNow = 1064;

// Commands of the tray menu; a click on an entry arrives as WM_COMMAND with its id.
inline constexpr UINT kCmdOpenConsole = 101;  // Consolestarten1
inline constexpr UINT kCmdUpdateNow = 102;    // Updatenow1
inline constexpr UINT kCmdScanNow = 103;      // ScanNow1
inline constexpr UINT kCmdExit = 104;         // berwachungbeenden1

// The alert dialog.
inline constexpr wchar_t kAlertWindowClass[] = L"TDialogs";
inline constexpr wchar_t kAlertCaption[] = L"Vantrel DialWard 3.5 - Alert";

}  // namespace dw::guard
