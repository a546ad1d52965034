// The unhandled-exception filter that writes "bugreport.txt", with a DbgHelp stack walk.
#include "CrashHandler.h"

#include <dbghelp.h>

#include <cwchar>

#include "Handle.h"
#include "ProgramFolder.h"

namespace dw::ui {
namespace {

// Catches an exception nobody handled and writes a text report about it before the process ends.
// InstallCrashHandler prepares the program name and report path in globals and then registers the
// filter. At the crash the filter passes them to WriteBugReport, which writes the facts of the
// exception first and the stack walk last. ReportWriter sends each line straight to the file, so
// what was written before a failing walk is kept.
constexpr int kMaxFrames = 64;

// The name is copied into fixed storage at installation: the filter must not allocate when the
// heap may be the thing that broke.
wchar_t g_programName[128] = L"";
// Stays empty when no usable path was found at installation; the filter then goes straight to the
// temporary folder.
wchar_t g_programReport[MAX_PATH * 2] = L"";

// Formats lines into a stack buffer and remembers whether a write has failed; it does not own the
// file handle.
class ReportWriter {
 public:
  explicit ReportWriter(HANDLE file) : file_(file) {}
  void Line(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // The limit of 1022 leaves two places in the buffer for the line end. Text that does not fit
    // gives a negative length and the line is dropped.
    const int length = _vsnwprintf(buffer, 1022, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    buffer[length] = L'\r';
    buffer[length + 1] = L'\n';
    DWORD written = 0;
    // WriteFile stands before ok_, so later lines are still attempted after a failure, while one
    // failure keeps the result false.
    ok_ = WriteFile(file_, buffer, static_cast<DWORD>((length + 2) * sizeof(wchar_t)), &written, nullptr) && ok_;
  }
  bool Ok() const { return ok_; }

 private:
  HANDLE file_;
  bool ok_ = true;
};

// Finds the module containing an address. Outside any module the name is empty and the base 0, so
// callers print "?" and the full address as the offset.
void ModuleOf(DWORD64 address, wchar_t* name, DWORD size, DWORD64* base) {
  HMODULE module = nullptr;
  name[0] = L'\0';
  *base = 0;
  // The second flag leaves the module's reference count alone, so there is nothing to free
  // afterwards.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(address)), &module)) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    lstrcpynW(name, slash ? slash + 1 : path, static_cast<int>(size));
    *base = reinterpret_cast<ULONG_PTR>(module);
  }
}

void WriteStack(ReportWriter& report, const CONTEXT& original) {
  // StackWalk64 changes the context as it unwinds, so it works on a copy.
  CONTEXT context = original;
  STACKFRAME64 frame{};
#if defined(_M_X64) || defined(__x86_64__)
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
#else
  const DWORD machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
#endif
  frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
  HANDLE process = GetCurrentProcess();
  // Symbols load only where the walk needs a module's unwind data: reading every module's debug
  // information first can take seconds.
  SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS);
  SymInitializeW(process, nullptr, TRUE);
  report.Line(L"Call stack:");
  // The limit keeps the report short after runaway recursion; the innermost frames come first.
  for (int i = 0; i < kMaxFrames; ++i) {
    if (!StackWalk64(machine, process, GetCurrentThread(), &frame, &context, nullptr, SymFunctionTableAccess64,
                     SymGetModuleBase64, nullptr) ||
        frame.AddrPC.Offset == 0) {
      break;
    }
    wchar_t module[MAX_PATH];
    DWORD64 base = 0;
    ModuleOf(frame.AddrPC.Offset, module, MAX_PATH, &base);
    // An offset from the module base stays comparable between runs: address 140001234 in a module
    // loaded at 140000000 prints as +1234.
    report.Line(L"  %016llX  %ls+%llX", static_cast<unsigned long long>(frame.AddrPC.Offset),
                module[0] ? module : L"?", static_cast<unsigned long long>(frame.AddrPC.Offset - base));
  }
  SymCleanup(process);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  if (exception && exception->ExceptionRecord && exception->ContextRecord) {
    if (!g_programReport[0] || !WriteBugReport(g_programReport, g_programName, *exception)) {
      wchar_t temp[MAX_PATH * 2] = L"";
      // The returned length excludes the terminator, so the file name is appended exactly there,
      // after the folder's closing backslash.
      const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
      if (length > 0 && length <= MAX_PATH) {
        lstrcpynW(temp + length, kBugReportFile, MAX_PATH);
        WriteBugReport(temp, g_programName, *exception);
      }
    }
  }
  return EXCEPTION_EXECUTE_HANDLER;  // the process ends without the system's error dialog
}

}  // namespace

bool WriteBugReport(const wchar_t* path, std::wstring_view programName, const EXCEPTION_POINTERS& exception) {
  // An existing report is replaced, so the file describes only the latest crash.
  ScopedFileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  if (!file) return false;
  DWORD written = 0;
  const wchar_t bom = 0xFEFF;
  WriteFile(file.Get(), &bom, sizeof(bom), &written, nullptr);
  ReportWriter report(file.Get());
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
  const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
  wchar_t module[MAX_PATH];
  DWORD64 base = 0;
  ModuleOf(address, module, MAX_PATH, &base);
  // A string_view need not end in a null, so the precision bounds how much is read.
  report.Line(L"Bug report of %.*ls", static_cast<int>(programName.size() > 127 ? 127 : programName.size()),
              programName.data());
  report.Line(L"Date: %04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
  report.Line(L"Process id: %lu, thread id: %lu", GetCurrentProcessId(), GetCurrentThreadId());
  report.Line(L"Exception code: %08lX", static_cast<unsigned long>(record.ExceptionCode));
  report.Line(L"Exception address: %016llX (%ls+%llX)", static_cast<unsigned long long>(address),
              module[0] ? module : L"?", static_cast<unsigned long long>(address - base));
  // For this code the first parameter tells the kind of access and the second the address touched.
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    report.Line(L"Access violation: %ls of address %016llX",
                record.ExceptionInformation[0] == 1 ? L"write" : L"read",
                static_cast<unsigned long long>(record.ExceptionInformation[1]));
  }
  if (exception.ContextRecord) WriteStack(report, *exception.ContextRecord);
  return report.Ok();
}

void InstallCrashHandler(std::wstring_view programName) {
  const size_t length = programName.size() < 127 ? programName.size() : 127;
  programName.copy(g_programName, length);
  g_programName[length] = L'\0';
  const std::wstring report = ProgramFolder() + kBugReportFile;
  // A path no longer than the file name means the program folder came back empty; it is not
  // stored.
  if (report.size() < MAX_PATH * 2 && report.size() > std::wcslen(kBugReportFile)) {
    lstrcpynW(g_programReport, report.c_str(), MAX_PATH * 2);
  }
  // Registered last, when the globals that the filter reads are complete.
  SetUnhandledExceptionFilter(OnUnhandledException);
}

}  // namespace dw::ui
