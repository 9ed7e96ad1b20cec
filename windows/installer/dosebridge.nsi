; dosebridge for Windows: a per-user installer that needs no administrator.
; scripts/windows-installer.sh defines VERSION, STAGE (the staged files), OUTFILE,
; ICON (the programs' icon), SIDE_BITMAP (the finish page's picture),
; LICENCE_PAGE (the licence, a paragraph a line) and UNINSTALL_FRONT (uninstall.exe).
; A 64-bit installer: wine64 runs a 32-bit one to exit status 0 without installing.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh

!define TRAY "dosebridge-tray.exe"
; What "Apps & features" runs: it runs the steps below in place, waits for them,
; then removes itself and the folder (windows/uninstall).
!define UNINSTALLER "uninstall.exe"
; This file's uninstaller: started without "_?=" it would copy itself to Temp
; and return at once, leaving that copy there.
!define UNINSTALL_STEPS "uninstall-steps.exe"
!define SHORTCUT "$SMPROGRAMS\dosebridge.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dosebridge"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "dosebridge"
; The keeper's readings: the user's, never the installer's to remove.
!define DATA_DIR "$LOCALAPPDATA\dosebridge"

Name "dosebridge"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\dosebridge"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "dosebridge ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "dosebridge"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "dosebridge setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the dosebridge developers (MIT)"

Var ComponentsText
Var InstalledVersion  ; of the copy installed before, or empty
Var TrayWasRunning  ; 1 when the upgrade stopped a running tray

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_BITMAP}"
!define MUI_WELCOMEFINISHPAGE_BITMAP_NOSTRETCH  ; a stretched sign would be an oval
!define MUI_COMPONENTSPAGE_NODESC
; On an upgrade the page says which version it replaces (see .onInit).
!define MUI_COMPONENTSPAGE_TEXT_TOP "$ComponentsText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${TRAY}"
!define MUI_FINISHPAGE_RUN_TEXT "Start dosebridge now"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
; The folder on a line of its own: a wrapped path breaks at a backslash.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "dosebridge will be stopped and removed. Your readings stay; to remove them too, delete this folder yourself afterwards:$\r$\n${DATA_DIR}"
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "dosebridge (service, keeper, tray icon)" SecProgram
  SectionIn RO
  ${If} $InstalledVersion != ""
    DetailPrint "Replacing dosebridge $InstalledVersion with ${VERSION}."
  ${EndIf}
  ; A copy that runs holds its files: stop it (and both programs) first.
  ; The running tray's window has its class name (windows/tray/tray_names.h).
  FindWindow $0 "dosebridge-tray"
  ${If} $0 <> 0
    StrCpy $TrayWasRunning 1
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${TRAY}"
    ExecWait '"$INSTDIR\${TRAY}" --quit'
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\dosebridge.exe"
  File "${STAGE}\dosebridge.dll"
  File "${STAGE}\dosebridge.h"
  File "${STAGE}\hidapi.dll"
  File "${STAGE}\dosebridge-keeper.exe"
  File "${STAGE}\${TRAY}"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README-windows.txt"
  SetOutPath "$INSTDIR\web"
  File /r "${STAGE}\web\*"
  SetOutPath "$INSTDIR"
  File "/oname=${UNINSTALLER}" "${UNINSTALL_FRONT}"
  WriteUninstaller "$INSTDIR\${UNINSTALL_STEPS}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${TRAY}" "" "$INSTDIR\${TRAY}" 0 SW_SHOWNORMAL "" \
    "Show the dosimeter's readings"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "dosebridge"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the dosebridge developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${TRAY},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start dosebridge when I log on" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${TRAY}"'
SectionEnd

; Installing again with the box cleared turns an earlier autostart off.
Section "-autostart off"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
SectionEnd

; An upgrade leaves the user where they were: a tray that ran runs again. A
; silent one starts it here; otherwise the finish page's "Start dosebridge now" does.
Section "-start again"
  ${If} $TrayWasRunning == 1
  ${AndIf} ${Silent}
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${TRAY}"'
  ${EndIf}
SectionEnd

; An upgrade keeps the user's choice of the start at logon, and says what it replaces.
Function .onInit
  ReadRegStr $InstalledVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $InstalledVersion == ""
    StrCpy $ComponentsText "Choose what to install."
  ${Else}
    StrCpy $ComponentsText "dosebridge $InstalledVersion is installed: this replaces it with ${VERSION}. Your readings stay."
    ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $0 == ""
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\${TRAY}"
    ExecWait '"$INSTDIR\${TRAY}" --quit'
  ${EndIf}
  Delete "$INSTDIR\dosebridge.exe"
  Delete "$INSTDIR\dosebridge.dll"
  Delete "$INSTDIR\dosebridge.h"
  Delete "$INSTDIR\hidapi.dll"
  Delete "$INSTDIR\dosebridge-keeper.exe"
  Delete "$INSTDIR\${TRAY}"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README-windows.txt"
  RMDir /r "$INSTDIR\web"
  ; Run by uninstall.exe, these two are running: it removes them and the folder.
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${UNINSTALL_STEPS}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "Your readings stay in ${DATA_DIR}."
SectionEnd
