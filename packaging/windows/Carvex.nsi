; The Windows setup program: carvex.exe and carvex-cli.exe under Program
; Files, a Start-menu entry for the window, .000 pieces opening with Carvex,
; and an uninstaller that takes all of it away again.
;
; Built on Linux by makensis from packaging/windows/Windows.cmake, with
;   /DVERSION=1.2        the project's version, as people read it
;   /DVERSION_QUAD=1.2.0.0  the same in the four numbers a version resource needs
;   /DPROGRAMS=<folder>  where carvex.exe and carvex-cli.exe are
;   /DOUTFILE=<file>     the setup program to write
;   /DICON=<file>        the installer's icon (optional)
;
; The programs are copied byte for byte: they end with the extractors they
; carry, which any stripping or signing here would cut off or invalidate.
;
; Everything is per machine (Program Files asks for administrator rights
; anyway): the shortcut in the all-users Start menu, the file type under
; HKLM, the uninstall entry under HKLM, all in the 64-bit views, which a
; 64-bit setup program sees as its own.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Integration.nsh"

!ifndef VERSION | VERSION_QUAD | PROGRAMS | OUTFILE
  !error "makensis needs /DVERSION, /DVERSION_QUAD, /DPROGRAMS and /DOUTFILE"
!endif

!define PRODUCT "Carvex"
!define PUBLISHER "The Carvex developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Carvex"
!define PROG_ID "Carvex.PieceSet"
!define CLASSES "Software\Classes"
!define SHORTCUT "$SMPROGRAMS\Carvex.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Carvex"
; Installing again (a new version) goes where the last installation went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

; --- pages
!define MUI_ABORTWARNING
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; --- installing
Function .onInit
  SetShellVarContext all
FunctionEnd

Section "Carvex" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\carvex.exe"
  File "${PROGRAMS}\carvex-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\carvex.exe" "" "$INSTDIR\carvex.exe" 0 \
    SW_SHOWNORMAL "" "Cut a file into pieces of a chosen size, and join the pieces again"
  Call RegisterPieceSet
  Call RegisterUninstaller
SectionEnd

; Other tools write .000 files too, so the extension is taken only when no
; program has it yet (or Carvex had it before); Carvex is offered in "Open
; with" for .000 either way.
Function RegisterPieceSet
  WriteRegStr HKLM "${CLASSES}\${PROG_ID}" "" "Carvex piece set"
  WriteRegStr HKLM "${CLASSES}\${PROG_ID}\DefaultIcon" "" "$INSTDIR\carvex.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROG_ID}\shell\open\command" "" '"$INSTDIR\carvex.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\.000\OpenWithProgids" "${PROG_ID}" ""
  ReadRegStr $0 HKLM "${CLASSES}\.000" ""
  ${If} $0 == ""
  ${OrIf} $0 == "${PROG_ID}"
    WriteRegStr HKLM "${CLASSES}\.000" "" "${PROG_ID}"
  ${EndIf}
  ${NotifyShell_AssocChanged}
FunctionEnd

Function RegisterUninstaller
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://carvex.github.io/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\carvex.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; in KiB, as Add/Remove Programs reads it
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
FunctionEnd

; --- uninstalling
Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\carvex.exe"
  Delete "$INSTDIR\carvex-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: the folder may have been chosen by hand, and whatever else the
  ; user keeps in it stays.
  RMDir "$INSTDIR"
  Call un.UnregisterPieceSet
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Undoes RegisterPieceSet, leaving .000 to any other program that took it
; since.
Function un.UnregisterPieceSet
  DeleteRegKey HKLM "${CLASSES}\${PROG_ID}"
  DeleteRegValue HKLM "${CLASSES}\.000\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey /ifempty HKLM "${CLASSES}\.000\OpenWithProgids"
  ReadRegStr $0 HKLM "${CLASSES}\.000" ""
  ${If} $0 == "${PROG_ID}"
    DeleteRegValue HKLM "${CLASSES}\.000" ""
  ${EndIf}
  DeleteRegKey /ifempty HKLM "${CLASSES}\.000"
  ${NotifyShell_AssocChanged}
FunctionEnd
