; Kestrova's Windows installer. It installs the folder scripts/windows/deploy lays out, for the
; current user only (no administrator rights), into %LOCALAPPDATA%\Programs\Kestrova.
;
;   makensis -V2 -DVERSION=1.0 -DSRCDIR=<deployed folder> -DOUTFILE=<setup.exe> \
;            -DICON=<kestrova.ico> -DWIZARD=<164x314 BMP> packaging/windows/kestrova.nsi
;
; WIZARD is the picture beside the welcome and finish pages (scripts/render-art
; --installer-wizard renders it from resources/installer-wizard.svg).
;
;   setup.exe /S               silent install; the desktop shortcut is included, as it is ticked
;                              by default in the interactive installer
;   Uninstall.exe /S           silent uninstall; the user's settings and purchase records stay
;   Uninstall.exe /S /PURGE    silent uninstall that removes those too
;
; Both first ask a running Kestrova to end (kestrova.exe --quit, see CloseRunning) and wait for
; it; silently, one that does not end makes them stop at once with exit code 2, nothing touched.
;
; The uninstaller deletes exactly the files this installer put there (their list is taken from
; SRCDIR when the installer is built) and then the folders if empty, so nothing else that sits
; in the installation folder is lost. The list is made with find and awk: build on Linux.

Unicode true
Target amd64-unicode

!ifndef VERSION | SRCDIR | OUTFILE | ICON | WIZARD
  !error "Usage: makensis -DVERSION=... -DSRCDIR=... -DOUTFILE=... -DICON=... -DWIZARD=... kestrova.nsi"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
; What the program keeps of the user's: its settings in the registry, its click-out record in
; the local application data folder, and its configuration in the roaming one.
!define SETTINGS_KEY "Software\dealkeep"
!define DATA_DIR "$LOCALAPPDATA\kestrova"
!define CONF_DIR "$APPDATA\kestrova"

Name "Kestrova"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrova"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "Kestrova ${VERSION}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrova.exe"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_WELCOMEPAGE_TITLE "欢迎安装 Kestrova"
!define MUI_WELCOMEPAGE_TEXT "Kestrova 是你的购物返利助手：$\r$\n粘贴宝贝地址，立刻知道能省多少。$\r$\n$\r$\n点击“下一步”继续。"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
; Chinese only, whatever the language of Windows: the program itself always speaks Chinese.
!insertmacro MUI_LANGUAGE "SimpChinese"

; Delete and RMDir lines for everything under SRCDIR, files before the folders holding them.
; makensis turns every backslash of a !system command into a slash, hence the character codes
; (92 backslash, 34 double quote).
!tempfile INSTALLED_LIST
!system `cd "${SRCDIR}" && awk 'BEGIN { \
    bs = sprintf("%c", 92); q = sprintf("%c", 34); \
    while (("find . -mindepth 1 -type d" | getline p) > 0) dir[p] = 1; \
    while (("find . -mindepth 1 -depth" | getline p) > 0) { \
      n = split(substr(p, 3), part, "/"); w = part[1]; \
      for (i = 2; i <= n; i++) w = w bs part[i]; \
      print (p in dir ? "RMDir " : "Delete ") q "$INSTDIR" bs w q } }' >"${INSTALLED_LIST}"` = 0

; INSTALLED_KB: the size of what the installer puts in the program folder, Uninstall.exe aside,
; in KB (rounded up): SRCDIR's files, and the icon unless SRCDIR has it already.
!tempfile INSTALLED_SIZE
!system `{ find "${SRCDIR}" -type f -exec stat -c %s {} +; \
    [ -f "${SRCDIR}/kestrova.ico" ] || stat -c %s "${ICON}"; } | \
    awk '{ n += $1 } END { print "!define INSTALLED_KB " int((n + 1023) / 1024) }' \
    >"${INSTALLED_SIZE}"` = 0
!include "${INSTALLED_SIZE}"
!delfile "${INSTALLED_SIZE}"
!if ${INSTALLED_KB} < 1
  !error "cannot add up the size of ${SRCDIR}"
!endif

; A running Kestrova is asked to end before anything of it is written or removed: $0 is the
; kestrova.exe to ask with, whose --quit reaches the running one over its single-instance channel
; (it ends as its tray's 退出 does, the settings written) and waits for it to be gone. One that
; does not end is for the user to close (重试/取消). A silent run has nobody to ask: it stops
; there (exit code 2), for its caller to try again later, rather than meet files in use halfway
; and leave a half-replaced or half-removed folder behind.
!macro CLOSE_RUNNING UN
Function ${UN}CloseRunning
  retry:
  SetDetailsPrint both
  DetailPrint "正在关闭 Kestrova……"
  ; Not the command line, with its temporary folder, nor the files taken out for it.
  SetDetailsPrint none
  ClearErrors
  ExecWait '"$0" --quit' $1
  SetDetailsPrint both
  ; A kestrova.exe that cannot be run at all (gone from the folder) is not running either.
  ${If} ${Errors}
  ${OrIf} $1 == 0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kestrova 正在运行，须先退出才能继续。$\r$\n请退出 Kestrova 后点击“重试”。" /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "Kestrova" SecProgram
  SectionIn RO
  ; The new kestrova.exe asks, from the installer's own temporary folder with the libraries it
  ; needs: it reaches whichever version runs, and the installed one may be missing or broken.
  ; (The same files below are stored once in the installer.)
  InitPluginsDir
  SetDetailsPrint none
  SetOutPath "$PLUGINSDIR\quit"
  File "${SRCDIR}/kestrova.exe"
  File "${SRCDIR}/*.dll"
  StrCpy $0 "$PLUGINSDIR\quit\kestrova.exe"
  Call CloseRunning

  ; An earlier installation goes first, by its own uninstaller run in place, so that files the
  ; new version no longer has do not stay behind. The user's data is kept.
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    ExecWait '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
    Delete "$INSTDIR\Uninstall.exe"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${SRCDIR}/*"
  File "/oname=kestrova.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kestrova.lnk" "$INSTDIR\kestrova.exe" "" "$INSTDIR\kestrova.ico"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "Kestrova"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kestrova.ico"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "Kestrova"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; The installed size, for the Apps list and the uninstaller: the files put there, not whatever
  ; else the folder holds.
  ${GetSize} "$INSTDIR" "/M=Uninstall.exe /S=0K /G=0" $0 $1 $2
  IntOp $0 $0 + ${INSTALLED_KB}
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "桌面快捷方式" SecDesktop
  CreateShortcut "$DESKTOP\Kestrova.lnk" "$INSTDIR\kestrova.exe" "" "$INSTDIR\kestrova.ico"
SectionEnd

Section "un.Kestrova" UnSecProgram
  SectionIn RO
  StrCpy $0 "$INSTDIR\kestrova.exe"
  Call un.CloseRunning
  !include "${INSTALLED_LIST}"
  Delete "$INSTDIR\kestrova.ico"
  Delete "$INSTDIR\Uninstall.exe"
  ; Earlier versions made an empty "img" folder beside the program.
  RMDir "$INSTDIR\img"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrova.lnk"
  Delete "$DESKTOP\Kestrova.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd

; Off unless ticked, or /PURGE is on the command line (see un.onInit).
Section /o "un.同时删除我的设置和购买记录" UnSecPurge
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  Delete "${DATA_DIR}\kestrova.db"
  Delete "${DATA_DIR}\kestrova.db-journal"
  RMDir "${DATA_DIR}"
  Delete "${CONF_DIR}\kestrova.conf"
  RMDir "${CONF_DIR}"
SectionEnd

!delfile "${INSTALLED_LIST}"

Function un.onInit
  ; What uninstalling frees, shown on its components page: the size the installer recorded, or
  ; the program's own files if the entry is gone.
  ReadRegDWORD $R0 HKCU "${UNINST_KEY}" "EstimatedSize"
  ${If} $R0 == ""
    StrCpy $R0 ${INSTALLED_KB}
  ${EndIf}
  SectionSetSize ${UnSecProgram} $R0

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecPurge}
  ${EndIf}
FunctionEnd
