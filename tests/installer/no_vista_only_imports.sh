#!/bin/bash
# Windows XP and 2000 refuse to start a program whose import table names a function their system
# libraries lack ("entry point not found"), and a library with such an import fails to load. So no
# file the setup ships may import a function that came with Windows Vista or later: the code binds
# those at run time where it uses them. The list holds the later functions of the system libraries
# the suite links, those that code like ours (or the compiler's runtime) may plausibly reach for.
#   no_vista_only_imports.sh <objdump> <folder of the shipped files>
set -euo pipefail
objdump="$1"
folder="$2"
later=(
  # kernel32
  GetTickCount64 QueryFullProcessImageNameW QueryFullProcessImageNameA GetNamedPipeClientProcessId
  GetNamedPipeServerProcessId GetNamedPipeClientSessionId InitOnceExecuteOnce InitOnceBeginInitialize
  InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive
  ReleaseSRWLockShared TryAcquireSRWLockExclusive InitializeConditionVariable SleepConditionVariableCS
  SleepConditionVariableSRW WakeConditionVariable WakeAllConditionVariable CreateSymbolicLinkW
  GetFinalPathNameByHandleW GetFileInformationByHandleEx SetFileInformationByHandle CancelIoEx
  CancelSynchronousIo CreateEventExW CreateMutexExW CreateSemaphoreExW InitializeCriticalSectionEx
  GetLocaleInfoEx LocaleNameToLCID LCIDToLocaleName GetUserDefaultLocaleName CompareStringEx
  GetProductInfo FlsAlloc FlsFree FlsGetValue FlsSetValue GetCurrentProcessorNumber IsThreadAFiber
  InitializeProcThreadAttributeList UpdateProcThreadAttribute DeleteProcThreadAttributeList
  QueryThreadCycleTime QueryProcessCycleTime GetQueuedCompletionStatusEx
  SetFileCompletionNotificationModes OpenFileById ReOpenFile GetVolumeInformationByHandleW
  CreateThreadpoolWork SubmitThreadpoolWork CreateThreadpoolTimer GetErrorMode SetThreadErrorMode
  GetSystemTimePreciseAsFileTime CreateRemoteThreadEx GetActiveProcessorCount
  GetLogicalProcessorInformationEx AddDllDirectory SetDefaultDllDirectories RaiseFailFastException
  Wow64DisableWow64FsRedirection Wow64RevertWow64FsRedirection GetThreadId GetProcessIdOfThread
  CreateFile2 WaitOnAddress WakeByAddressSingle GetOverlappedResultEx K32EnumProcessModules
  K32GetModuleFileNameExW K32GetProcessMemoryInfo K32EnumProcesses
  # advapi32
  RegDeleteTreeW RegDeleteTreeA RegGetValueW RegGetValueA RegSetKeyValueW RegDeleteKeyValueW
  RegCopyTreeW RegLoadMUIStringW RegDeleteKeyExW RegOpenKeyTransactedW
  # user32, shell32, psapi
  SetProcessDPIAware ChangeWindowMessageFilter ChangeWindowMessageFilterEx GetDpiForWindow
  ShutdownBlockReasonCreate RegisterPowerSettingNotification SHGetKnownFolderPath
  SHCreateItemFromParsingName EnumProcessModulesEx
)
pattern="^($(IFS='|'; echo "${later[*]}"))$"
shopt -s nullglob
files=("$folder"/*.exe "$folder"/*.dll)
[ ${#files[@]} -gt 0 ] || { echo "no shipped files in $folder"; exit 1; }
status=0
for file in "${files[@]}"; do
  names=$("$objdump" -p "$file" | awk '/^\tvma:/{next} /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/{print $3}')
  found=$(printf '%s\n' "$names" | grep -E "$pattern" | sort -u | tr '\n' ' ' || true)
  if [ -n "$found" ]; then
    echo "$(basename "$file") imports functions that Windows XP lacks: $found"
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#files[@]} shipped files import nothing that Windows XP lacks"
exit $status
