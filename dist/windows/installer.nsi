; The Windows installer of the hub: one x64 setup program, per user, no administrator rights.
; Built by the CMake target "installer" (dist/windows/CMakeLists.txt), which defines:
;   VERSION            the product version, three numbers
;   OUTFILE            the setup program to write
;   FILES              the staged files (dist/windows/make_installer.py): brenvik-hub.exe,
;                      WebView2Loader.dll and its licence, THIRD-PARTY-NOTICES.txt, companion\
;                      (node.exe, server\server.js and what it brings), extension\
;   COMPANION_FILES    the File lines of companion\, in a fixed order, under ${NEW_FILES}
;   EXTENSION_FILES    the File lines of extension\, in a fixed order, under ${NEW_FILES}
;   ICON               the application icon
;   DEVELOPMENT_BUILD  defined when the bundle is the development one
;   SIGN_COMMAND       defined when signing: run on the uninstaller and on the setup program
;   TEXTS              the languages and the texts in each (dist/texts/installer_texts.py, from
;                      the installer.* keys of web/messages): LangStrings named by the key

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be written stops the install (a silent one too) instead of being skipped.
AllowSkipFiles off

!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Corvane Stable"
!define PUBLISHER "Corvane"
!define HUB "brenvik-hub.exe"
!define UNINSTALLER "uninstall.exe"
; Under this name the hub writes its Run entry and Task Manager's approval record.
!define RUN_VALUE "${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.corvane.stable"
; The hidden top-level window of the hub's tray icon: a WM_CLOSE there quits the hub the way the
; Quit button does, stopping the companion it started.
!define TRAY_WINDOW_CLASS "CorvaneStableTray"
; The hub's hidden window on a thread of its own, which hears the same request while the hub's
; start-up holds the tray window's thread (probing a companion that answers slowly).
!define QUIT_WINDOW_CLASS "CorvaneStableQuit"
; How long a running hub gets to quit, in milliseconds.
!define QUIT_WAIT_MS 10000
; A security scanner or the indexer may hold a file open for a moment: how many times, every
; quarter second, a file is tried again before it counts as in use.
!define HELD_TRIES 20
; An install unpacks here first and swaps the files in only once every one is written, putting
; the old ones aside until the new ones are all in place: a file that cannot be written leaves
; the old install as it was, never half of each.
!define NEW_FILES "$INSTDIR\.new"
!define OLD_FILES "$INSTDIR\.old"
; The data folder (roaming) and the web view's folder (local), both named by the identifier.
!define DATA_FOLDER_NAME "com.corvane.stable"
; The page that offers the Evergreen WebView2 Runtime, the same the hub opens.
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
!ifdef DEVELOPMENT_BUILD
  Caption "$(installer.caption.development)"
  UninstallCaption "$(installer.uninstall_caption.development)"
  BrandingText "$(installer.branding.development)"
!else
  BrandingText "${PRODUCT} ${VERSION}"
!endif

; The version block stays English: it is one resource, not one a language.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"
!ifdef DEVELOPMENT_BUILD
  VIAddVersionKey /LANG=1033 "Comments" "Development build"
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${HUB}"
!define MUI_FINISHPAGE_RUN_TEXT "$(installer.finish.start)"
!define MUI_UNCOMPONENTSPAGE_NODESC
!ifdef DEVELOPMENT_BUILD
  !define MUI_WELCOMEPAGE_TEXT "$(installer.welcome.development)"
!endif

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The Modern UI's language files and our texts in each language. Without a language dialog the
; setup program and the uninstaller show the user's Windows display language when they have it,
; else one of the same primary language, else English, the first.
!include "${TEXTS}"

; Asks every hub of this session to quit through its tray window and waits for each; then makes
; sure that neither the hub nor the companion of this folder still runs, since their files cannot
; be replaced or removed under them. Sets $0 to "ok" or "running".
!macro DEFINE_STOP_HUB prefix
Function ${prefix}StopHub
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 "ok"
  ; One hub runs per session; a hub of another copy would also keep the new one from starting.
  next_hub:
    ; A hub of an older copy has only the tray window.
    FindWindow $1 "${QUIT_WINDOW_CLASS}" ""
    StrCmp $1 0 0 found_hub
    FindWindow $1 "${TRAY_WINDOW_CLASS}" ""
    StrCmp $1 0 check_files
  found_hub:
    DetailPrint "$(installer.hub_quit.asking)"
    System::Call "user32::GetWindowThreadProcessId(p r1, *i .r2) i"
    ; SYNCHRONIZE: enough to wait for its end.
    System::Call "kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r3"
    SendMessage $1 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    IntPtrCmp $3 0 wait_for_window
    System::Call "kernel32::WaitForSingleObject(p r3, i ${QUIT_WAIT_MS}) i .r4"
    System::Call "kernel32::CloseHandle(p r3)"
    IntCmp $4 0 next_hub still_running still_running
  ; The process cannot be opened (or is gone already): wait for its window to go.
  wait_for_window:
    StrCpy $4 0
  window_poll:
    IsWindow $1 0 next_hub
    IntCmp $4 ${QUIT_WAIT_MS} still_running 0 still_running
    Sleep 200
    IntOp $4 $4 + 200
    Goto window_poll
  still_running:
    StrCpy $0 "running"
    Goto done
  ; A program that runs cannot be opened for writing without sharing, also when it has no window
  ; (still starting, or in another session).
  check_files:
    StrCpy $4 "$INSTDIR\${HUB}"
    Call ${prefix}CheckNotRunning
    StrCmp $0 "ok" 0 done
    StrCpy $4 "$INSTDIR\companion\node.exe"
    Call ${prefix}CheckNotRunning
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Sets $0 to "running" when the program $4 exists and cannot be opened for writing. A scanner
; that has the file open for a moment is waited for; a program that runs keeps it.
Function ${prefix}CheckNotRunning
  Push $3
  StrCpy $3 0
  IfFileExists $4 0 not_there
  try_open:
  ; GENERIC_WRITE, no sharing, OPEN_EXISTING: the file itself is left as it is.
  System::Call "kernel32::CreateFileW(w r4, i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .r2"
  IntPtrCmp $2 -1 0 opened opened
  IntOp $3 $3 + 1
  IntCmp $3 ${HELD_TRIES} held 0 held
  Sleep 250
  Goto try_open
  held:
    StrCpy $0 "running"
    Goto not_there
  opened:
    System::Call "kernel32::CloseHandle(p r2)"
  not_there:
  Pop $3
FunctionEnd
!macroend
!insertmacro DEFINE_STOP_HUB ""
!insertmacro DEFINE_STOP_HUB "un."

; Stops a running hub or aborts (exit code 2) with a message, before any file is touched; action
; is "install" or "uninstall", which names the texts.
!macro STOP_HUB_OR_ABORT prefix action
  ${Do}
    Call ${prefix}StopHub
    ${If} $0 == "ok"
      ${Break}
    ${EndIf}
    DetailPrint "$(installer.hub_quit.failed)"
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(installer.hub_quit.retry_${action})" /SD IDCANCEL IDRETRY`
      ${Continue}
    ${EndIf}
    SetErrorLevel 2
    Abort "$(installer.hub_quit.stopped_${action})"
  ${Loop}
!macroend

; Renames $R1 to $R2, trying again while a scanner holds a file in it; $R0 becomes "failed"
; when it cannot.
Function MoveHeld
  Push $R3
  StrCpy $R3 0
  ${Do}
    ClearErrors
    Rename "$R1" "$R2"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $R3 $R3 + 1
    ${If} $R3 >= ${HELD_TRIES}
      StrCpy $R0 "failed"
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  Pop $R3
FunctionEnd

; Each of the four steps below acts on the installed item $R4 (a file or folder of the top level).
; The old item aside, while $R0 is "ok".
Function PutOldAside
  ${If} $R0 == "ok"
  ${AndIf} ${FileExists} "$INSTDIR\$R4"
    StrCpy $R1 "$INSTDIR\$R4"
    StrCpy $R2 "${OLD_FILES}\$R4"
    Call MoveHeld
  ${EndIf}
FunctionEnd
; The new item in its place, while $R0 is "ok".
Function PutNewInPlace
  ${If} $R0 == "ok"
    StrCpy $R1 "${NEW_FILES}\$R4"
    StrCpy $R2 "$INSTDIR\$R4"
    Call MoveHeld
  ${EndIf}
FunctionEnd
; Undoing: a new item already in place goes back among the new files.
Function TakeNewBack
  ${If} ${FileExists} "$INSTDIR\$R4"
  ${AndIfNot} ${FileExists} "${NEW_FILES}\$R4"
    StrCpy $R1 "$INSTDIR\$R4"
    StrCpy $R2 "${NEW_FILES}\$R4"
    Call MoveHeld
  ${EndIf}
FunctionEnd
; Undoing: an old item put aside comes back.
Function PutOldBack
  ${If} ${FileExists} "${OLD_FILES}\$R4"
    StrCpy $R1 "${OLD_FILES}\$R4"
    StrCpy $R2 "$INSTDIR\$R4"
    Call MoveHeld
  ${EndIf}
FunctionEnd

; Calls the function for every item that an install lays out at the top of its folder.
!macro FOR_EACH_ITEM function
  !insertmacro FOR_ITEM ${function} "${HUB}"
  !insertmacro FOR_ITEM ${function} "WebView2Loader.dll"
  !insertmacro FOR_ITEM ${function} "WebView2Loader.LICENSE.txt"
  !insertmacro FOR_ITEM ${function} "THIRD-PARTY-NOTICES.txt"
  !insertmacro FOR_ITEM ${function} "companion"
  !insertmacro FOR_ITEM ${function} "extension"
  !insertmacro FOR_ITEM ${function} "${UNINSTALLER}"
!macroend
!macro FOR_ITEM function item
  StrCpy $R4 "${item}"
  Call ${function}
!macroend

; Swaps the complete new files in for the old ones; $R0 becomes "ok", or "failed" with the old
; install back as it was (a file of it held by another program all along).
Function SwapInNewFiles
  StrCpy $R0 "ok"
  CreateDirectory "${OLD_FILES}"
  !insertmacro FOR_EACH_ITEM PutOldAside
  !insertmacro FOR_EACH_ITEM PutNewInPlace
  ${If} $R0 != "ok"
    !insertmacro FOR_EACH_ITEM TakeNewBack
    !insertmacro FOR_EACH_ITEM PutOldBack
  ${EndIf}
FunctionEnd

Function .onInstFailed
  ; A file that could not be written stopped the install before the swap: the old install is
  ; untouched, and the new files go.
  RMDir /r "${NEW_FILES}"
FunctionEnd

Function .onInit
  SetShellVarContext current
  ; Installing over a newer version would take it back; ask (a silent install does not).
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 = 1
      ; The text shows $0, the installed version.
      ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION "$(installer.newer_installed)" /SD IDNO IDYES`
        SetErrorLevel 2
        Abort
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecHub
  SectionIn RO
  !insertmacro STOP_HUB_OR_ABORT "" "install"

  ; Left by an install that was stopped, or by an upgrade whose clean-up met a held file.
  RMDir /r "${NEW_FILES}"
  RMDir /r "${OLD_FILES}"

  ; Every file is written beside the install first; an upgrade replaces the bundle and the
  ; extension whole, so no file of an older one stays.
  SetOutPath "${NEW_FILES}"
  File "/oname=${HUB}" "${FILES}/brenvik-hub.exe"
  File "${FILES}/WebView2Loader.dll"
  File "${FILES}/WebView2Loader.LICENSE.txt"
  File "${FILES}/THIRD-PARTY-NOTICES.txt"
  !include "${COMPANION_FILES}"
  !include "${EXTENSION_FILES}"
  SetOutPath "${NEW_FILES}"
  ClearErrors
  WriteUninstaller "${NEW_FILES}\${UNINSTALLER}"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "$(installer.uninstaller_failed)"
  ${EndIf}

  ; Then swapped in. A security scanner or the indexer that holds a file of the old install
  ; for good keeps it in place: the old install stays whole.
  ${Do}
    Call SwapInNewFiles
    ${If} $R0 == "ok"
      ${Break}
    ${EndIf}
    DetailPrint "$(installer.file_in_use.detail)"
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(installer.file_in_use.retry)" /SD IDCANCEL IDRETRY`
      ${Continue}
    ${EndIf}
    SetOutPath "$TEMP"
    RMDir /r "${NEW_FILES}"
    RMDir "${OLD_FILES}"
    SetErrorLevel 2
    Abort "$(installer.file_in_use.stopped)"
  ${Loop}
  ; The old files go; one still held stays in the folder of old files until the next install
  ; or the uninstall.
  SetOutPath "$INSTDIR"
  RMDir "${NEW_FILES}"
  RMDir /r "${OLD_FILES}"

  ; Started from the shortcut, the hub and what it starts before it moves to its data folder
  ; need not hold the install folder.
  SetOutPath "$PROFILE"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${HUB}" "" "$INSTDIR\${HUB}" 0
  SetOutPath "$INSTDIR"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${HUB},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The hub needs the WebView2 Runtime, which cannot travel with it. Asked of the loader, as the
  ; hub asks: a per-user runtime leaves no machine-wide keys.
  StrCpy $1 0
  System::Call "$INSTDIR\WebView2Loader.dll::GetAvailableCoreWebView2BrowserVersionString(p 0, *p .r1) i .r0?u"
  ${If} $0 = 0
  ${AndIf} $1 P<> 0
    System::Call "ole32::CoTaskMemFree(p r1)"
  ${Else}
    DetailPrint "$(installer.runtime_missing.detail)"
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONINFORMATION "$(installer.runtime_missing.question)" /SD IDNO IDYES`
      ExecShell "open" "${RUNTIME_PAGE}"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "un.${PRODUCT}" SecUnHub
  SectionIn RO
  SetShellVarContext current
  !insertmacro STOP_HUB_OR_ABORT "un." "uninstall"

  Delete "$INSTDIR\${HUB}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\WebView2Loader.LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  RMDir /r "$INSTDIR\companion"
  RMDir /r "$INSTDIR\extension"
  RMDir /r "$INSTDIR\.new"
  RMDir /r "$INSTDIR\.old"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the folder may be one the user chose and keeps other files in. A process
  ; the hub started may still have it as its working folder for a moment after the hub has
  ; ended: tried again every half second for up to 10 s while nothing else is in it.
  StrCpy $1 0
  ${Do}
    RMDir "$INSTDIR"
    ${DirState} "$INSTDIR" $2
    ${If} $2 != 0
    ${OrIf} $1 >= 20
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 500
  ${Loop}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; A hub inside the user's profile writes its Run entry under the user's key; one installed
  ; elsewhere and run elevated, or an older hub, wrote it under the machine's.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKLM "${APPROVED_KEY}" "${RUN_VALUE}"
SectionEnd

; Unticked unless the user ticks it, so a silent uninstall keeps the data.
Section /o "un.$(installer.remove_data)" SecUnData
  SetShellVarContext current
  ; The web view's processes may still hold files of its folder, and have the data folder as
  ; their working folder, for a moment after the hub has ended: each is tried again every half
  ; second for up to 10 s, so nothing is left behind.
  StrCpy $1 0
  ${Do}
    RMDir /r "$APPDATA\${DATA_FOLDER_NAME}"
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER_NAME}"
    ${IfNot} ${FileExists} "$APPDATA\${DATA_FOLDER_NAME}\*.*"
    ${AndIfNot} ${FileExists} "$LOCALAPPDATA\${DATA_FOLDER_NAME}\*.*"
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 20
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
SectionEnd
