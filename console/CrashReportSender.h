// The console's crash report send action: at start, a "bugreport.txt" that the crash handler left
// after an earlier crash is offered to the user and, on Yes, posted to the report address.
//
// Nothing here logs or shows the proxy password; it goes to the HTTP client only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "HttpClient.h"

namespace dw::console {

// The vendor's report address, used while the setting "BugReportAddress" is empty.
inline constexpr wchar_t kDefaultBugReportAddress[] = L"http://crash.vantrel.example:80/report.aspx";

// Field 1 of the setting "BugReportAddress"; the default address when that is empty, and empty (so
// that nothing is sent) when it holds anything but an http:// or https:// address.
std::wstring BugReportAddress();

// The proxy of a "Connection" value: with "|ID_PROXY|" the host of field 3 and the port of field 4
// (8080 when that is not a port number), with "|ID_AUTHENTICATION|" as well the user of field 5 and
// the password of field 6 (stored plain or protected) for basic authentication.
update::ProxySettings ProxyOfConnection(const std::wstring& connection);

// Posts the report file as multipart form data in the field "File" to address, through the proxy
// of the setting "Connection". True when the server answered with success and its answer contains
// "Saved"; false also when the address is not an http:// or https:// address, or the proxy is
// switched on without a host.
bool SendBugReport(const std::wstring& reportPath, const std::wstring& address);

enum class BugReportOutcome {
  NoReport,  // no report of an earlier crash
  Declined,  // the user did not want it sent; the report is removed
  Sent,      // the report is sent and removed
  NotSent,   // sending failed; the report stays for the next start
};

// The start-up step: finds the crash handler's report in programFolder, else in the temporary
// folder, asks whether to send it (ask, or without one the kit's Yes/No message box owned by owner)
// and sends it to BugReportAddress(). A "bugreport.txt" that is not the crash handler's report (some
// other program's in the shared temporary folder) is left alone and counts as no report. This waits
// for the transfer, up to the connection's time-outs.
BugReportOutcome OfferBugReport(HWND owner, const std::wstring& programFolder,
                                const std::function<bool(const std::wstring& question)>& ask,
                                const std::wstring& question);

}  // namespace dw::console
