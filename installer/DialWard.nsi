; DialWardSetup.exe: installs the suite into the program folder, registers and starts the protection
; service, makes the guard start at logon and opens the Security Wizard; its uninstaller takes all of
; that away again and leaves the user's quarantine, logs and reports unless "/PURGE" is given.
; Both take "/S" (silent); "/D=<folder>" (last, unquoted) chooses the folder.
;
; makensis -DTARGET=<x86-unicode|amd64-unicode> -DSTAGE=<staged files> -DOUTFILE=<setup.exe>
;          -DICON=<the suite's program icon> DialWard.nsi

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${STAGE}/payload.nsh"

!define PRODUCT "Vantrel DialWard"
!define PRODUCT_KEY "Software\Tessaly Software\Vantrel DialWard"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel DialWard"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SERVICE "vtDialWard"
!define MSG_CLOSE 1058

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT}"
!if ${TARGET} == "amd64-unicode"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
; The wizard takes over once the files are in place.
AutoCloseWindow true
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var DataFolder
Var GuardWasRunning

; ---- helpers shared by setup and uninstaller ----

!macro DW_SHARED_FUNCTIONS PREFIX
; The registry view of the programs this setup carries; the folders of all users (the suite is
; installed for the machine).
Function ${PREFIX}UseProgramsView
  SetShellVarContext all
  !if ${TARGET} == "amd64-unicode"
    SetRegView 64
  !endif
FunctionEnd

; One setup or uninstaller at a time: a second one says so and ends.
Function ${PREFIX}EnsureSingleSetup
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "vantrel_dwsetup") p .r0 ?e'
  Pop $1
  ${If} $1 == 183
    MessageBox MB_ICONSTOP|MB_OK "Another DialWard setup is running. Please wait until it has finished, then start this one again." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

; Asks the suite's window of class $0 to close (message 1058) and waits for it, at most 20 s.
Function ${PREFIX}CloseSuiteWindow
  FindWindow $1 $0
  ${If} $1 == 0
    Return
  ${EndIf}
  System::Call 'user32::PostMessageW(p r1, i ${MSG_CLOSE}, p 0, p 0)'
  StrCpy $2 0
  ${Do}
    Sleep 100
    IntOp $2 $2 + 1
    FindWindow $1 $0
    ${If} $1 == 0
    ${OrIf} $2 >= 200
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; Closes the console, the wizard and the guard (which takes the hook library out of every process
; it intercepted), then stops and removes the protection service, wherever it was installed from.
Function ${PREFIX}StopSuite
  DetailPrint "Closing the DialWard programs"
  StrCpy $0 "TaDialWard"
  Call ${PREFIX}CloseSuiteWindow
  StrCpy $0 "TDWWizardMainForm"
  Call ${PREFIX}CloseSuiteWindow
  FindWindow $GuardWasRunning "TDWGuardForm"
  StrCpy $0 "TDWGuardForm"
  Call ${PREFIX}CloseSuiteWindow
  ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Services\${SERVICE}" "ImagePath"
  ${If} $0 != ""
    DetailPrint "Stopping and removing the DialWard service"
    ExecWait '$0 /uninstall vtdialward SILENT' $1
  ${EndIf}
  ; The process-start notifier goes with the interception; one left behind by a crash goes now,
  ; stopped first so that its program file is free.
  nsExec::Exec '"$SYSDIR\sc.exe" stop vtexec'
  Pop $1
  nsExec::Exec '"$SYSDIR\sc.exe" delete vtexec'
  Pop $1
FunctionEnd
!macroend

!insertmacro DW_SHARED_FUNCTIONS ""
!insertmacro DW_SHARED_FUNCTIONS "un."

; A staged "<name>.new" takes the place of "<name>"; the earlier file is moved aside first and
; deleted once the new one is in place (at the next start of Windows when something still holds it).
!macro DW_PLACE NAME
  Delete "$INSTDIR\${NAME}.old"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
  Rename "$INSTDIR\${NAME}.new" "$INSTDIR\${NAME}"
  Delete /REBOOTOK "$INSTDIR\${NAME}.old"
!macroend

!macro DW_PLACE_FOLDER NAME
  RMDir /r "$INSTDIR\${NAME}.old"
  ${If} ${FileExists} "$INSTDIR\${NAME}\*.*"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
  Rename "$INSTDIR\${NAME}.new" "$INSTDIR\${NAME}"
  RMDir /r /REBOOTOK "$INSTDIR\${NAME}.old"
!macroend

!macro DW_REMOVE NAME
  Delete /REBOOTOK "$INSTDIR\${NAME}"
  Delete "$INSTDIR\${NAME}.old"
  Delete "$INSTDIR\${NAME}.new"
!macroend

; Gives up before anything of an earlier installation was touched: the staged files go again.
!macro DW_GIVE_UP TEXT
  DetailPrint "${TEXT}"
  !insertmacro DW_REMOVE_STAGED
  ; An earlier installation protects again as it did.
  ${If} ${FileExists} "$INSTDIR\vthost.exe"
    ExecWait '"$INSTDIR\vthost.exe" /install vtdialward SILENT' $0
  ${EndIf}
  ${If} $GuardWasRunning != 0
  ${AndIf} $GuardWasRunning != ""
    Exec '"$INSTDIR\vtdwsentry.exe" /d=60'
  ${EndIf}
  MessageBox MB_ICONSTOP|MB_OK "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

!macro DW_REMOVE_STAGED
  Push $0
  FindFirst $0 $1 "$INSTDIR\*.new"
  ${DoWhile} $1 != ""
    Delete "$INSTDIR\$1"
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Delete "$INSTDIR\Languages\*.new"
  RMDir /r "$INSTDIR\Signatures.new"
  Pop $0
!macroend

; ---- setup ----

Function .onInit
  Call UseProgramsView
  Call EnsureSingleSetup
FunctionEnd

Section "DialWard"
  ; A running guard protects the program folder against every other program, this setup included:
  ; the suite is closed before anything is written there.
  Call StopSuite
  SetOutPath "$INSTDIR"
  ; Every new file is written beside its place first: a full disk or a folder that cannot be
  ; written stops the setup here, with the earlier installation's files untouched.
  ClearErrors
  !insertmacro DW_EXTRACT_PAYLOAD
  ${If} ${Errors}
    !insertmacro DW_GIVE_UP "Setup could not write the program files into $INSTDIR. The installed programs were not changed."
  ${EndIf}

  ClearErrors
  !insertmacro DW_PLACE_PAYLOAD
  ${If} ${Errors}
    DetailPrint "Some files are in use; they are replaced when Windows starts again."
  ${EndIf}

  ; The quarantine and the logs live outside the program folder, so that removing the programs
  ; keeps them. An earlier installation's choice stays.
  StrCpy $DataFolder "$APPDATA\${PRODUCT}"
  ReadRegStr $0 HKLM "${PRODUCT_KEY}\Folders" "Quarantine"
  ${If} $0 == ""
    WriteRegStr HKLM "${PRODUCT_KEY}\Folders" "Quarantine" "$DataFolder\Quarantine"
  ${EndIf}
  ReadRegStr $0 HKLM "${PRODUCT_KEY}\Folders" "Logs"
  ${If} $0 == ""
    WriteRegStr HKLM "${PRODUCT_KEY}\Folders" "Logs" "$DataFolder\Logs"
  ${EndIf}
  CreateDirectory "$DataFolder\Quarantine"
  CreateDirectory "$DataFolder\Logs"
  ; The program folder (also one chosen with /D=) and the data folders get their own protected
  ; access list: SYSTEM and Administrators full, Users read and execute, nothing inherited that a
  ; user could write through. The service program sets it with the system's security calls, which
  ; every Windows the suite runs on has; the service sets the data folders' list again at each start.
  DetailPrint "Protecting the program and data folders"
  ExecWait '"$INSTDIR\vthost.exe" /protectfolders vtdialward' $0
  ${If} $0 != 0
    DetailPrint "Some of the folders could not be protected (a system folder, a link, or no right to change their access)."
  ${EndIf}
  ; The product key (rules and settings of an earlier installation stay as they are).
  WriteRegStr HKLM "${PRODUCT_KEY}" "InstallPath" "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tessaly Software"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vtdialward.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  DetailPrint "Registering the DialWard service"
  ExecWait '"$INSTDIR\vthost.exe" /install vtdialward SILENT' $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "The DialWard service could not be registered (error $0). The programs are installed in $INSTDIR; run the setup again to complete the installation." /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  ; The guard starts at every logon once the service is ready; a guard this setup closed starts
  ; again now, so that the upgraded suite protects at once.
  WriteRegStr HKLM "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\vtdwsentry.exe" /d=60'
  ${If} $GuardWasRunning != 0
  ${AndIf} $GuardWasRunning != ""
    Exec '"$INSTDIR\vtdwsentry.exe" /d=60'
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\vtdialward.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

Function .onInstSuccess
  ${IfNot} ${Silent}
  ${AndIf} ${FileExists} "$INSTDIR\vtdwassist.exe"
    Exec '"$INSTDIR\vtdwassist.exe"'
  ${EndIf}
FunctionEnd

; ---- uninstaller ----

Function un.onInit
  Call un.UseProgramsView
  Call un.EnsureSingleSetup
FunctionEnd

Section "Uninstall"
  Call un.StopSuite
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  !insertmacro DW_REMOVE_PAYLOAD
  ; What the programs themselves leave in their folder.
  Delete "$INSTDIR\*.old"
  Delete "$INSTDIR\*.new"
  Delete "$INSTDIR\restart.txt"
  Delete "$INSTDIR\config.ini"
  Delete "$INSTDIR\bugreport.txt"
  RMDir /r "$INSTDIR\Languages"
  RMDir /r "$INSTDIR\Skins"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /r "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    ; Asked to: the quarantine, the logs, the rules and the settings go too.
    ReadRegStr $1 HKLM "${PRODUCT_KEY}\Folders" "Quarantine"
    ${If} $1 != ""
      RMDir /r "$1"
    ${EndIf}
    ReadRegStr $1 HKLM "${PRODUCT_KEY}\Folders" "Logs"
    ${If} $1 != ""
      RMDir /r "$1"
    ${EndIf}
    RMDir "$APPDATA\${PRODUCT}"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
  ${EndIf}

  ; The folder goes once it is empty: files the suite did not put there stay, whatever folder the
  ; installation was given.
  RMDir /REBOOTOK "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$INSTDIR keeps files that DialWard did not install, or that are still in use."
  ${EndIf}
SectionEnd
