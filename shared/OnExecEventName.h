// Names of the event that the process-start notifier signals and the core's watcher waits on.
#pragma once

namespace dw {

// The notifier (a service, so in session 0) creates the event in the global namespace, so that a
// watcher in any session finds it; the plain name is the fallback for systems without that
// namespace. Both sides try the names in this order.
inline constexpr const wchar_t* kOnExecEventNames[] = {L"Global\\vt_onexec_event", L"vt_onexec_event"};

// Service that runs the notifier while interception is in driver mode.
inline constexpr wchar_t kOnExecServiceName[] = L"vtexec";
inline constexpr wchar_t kOnExecServiceDisplayName[] = L"Vantrel OnExecution scan driver.";

// The notifier's file name; it lies in the folder of the program that hosts the core.
inline constexpr wchar_t kOnExecNotifierFile[] = L"vtexec.exe";

}  // namespace dw
