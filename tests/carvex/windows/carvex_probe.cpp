// Test driver for carvex.exe's dialog, run under Wine beside it: finds the
// dialog and drives it the way a user would, from another process.
//
//   carvex_probe split SCREENSHOT-PREFIX SOURCE
//     started with SOURCE on its command line: the fields show it, Details
//     grows the window by the collapse amount and shrinks it back, the
//     system menu's About item opens the About box, Alt+S splits and the
//     run ends in success.
//   carvex_probe splice PIECE0
//     Splice, PIECE0 typed into the common Open dialog, Splice: success.
//   carvex_probe rebuild PIECE0
//     PIECE0 lost, recovery files beside it: the Open dialog accepts it
//     (another missing name it refuses), Splice asks, Yes rebuilds and joins.
//   carvex_probe drop FILE
//     FILE dropped on the window becomes the source.
//   carvex_probe look SCREENSHOT-PREFIX
//     Details at the desktop's density, and a picture of each state.
//   carvex_probe sfx
//     started with a file: Vimbrel ticked, Split writes a self-extracting set.
//   carvex_probe stop
//     started with a file: Escape during the split, Yes: "Operation Stopped".
//
// Pictures are saved as PREFIX-collapsed.bmp and PREFIX-expanded.bmp (and
// PREFIX-done.bmp after a split). Prints one line per check; exits 0 when
// all passed.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "carvex/windows/ResourceIds.h"
#include "tests/support/windows/WindowProbe.h"

namespace {

using probe::Answer;
using probe::Check;
using probe::MessageText;
using probe::TextOf;
using probe::WaitForDialog;
using probe::WaitForMessageBox;

std::wstring ItemText(HWND dialog, int id) { return TextOf(::GetDlgItem(dialog, id)); }

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Picture(const std::wstring& prefix, const wchar_t* state) {
  ::Sleep(700);  // drawn before the picture is taken
  const std::wstring path = prefix + L"-" + state + L".bmp";
  Check(probe::SaveScreen(path.c_str()), "the screen was saved", path);
}

void Click(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Alt and a letter, typed on the keyboard of the window in front.
void PressAlt(HWND dialog, char letter) {
  ::SetForegroundWindow(dialog);
  ::Sleep(300);
  INPUT keys[4]{};
  const WORD codes[4] = {VK_MENU, static_cast<WORD>(letter), static_cast<WORD>(letter), VK_MENU};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  ::SendInput(4, keys, sizeof keys[0]);
}

// The run ends in one message box; it must read success, titled Carvex.
void ExpectSuccess(HWND dialog, const std::wstring& picture_prefix) {
  const HWND box = WaitForMessageBox(dialog, 120);
  Check(box != nullptr, "a message box ended the run");
  if (box == nullptr) return;
  Check(MessageText(box) == L"Operation Completed Successfully", "the run succeeded",
        MessageText(box));
  Check(TextOf(box) == L"Carvex", "the message box is titled Carvex", TextOf(box));
  if (!picture_prefix.empty()) Picture(picture_prefix, L"done");
  Answer(box, IDOK);
}

void Exit(HWND dialog) {
  Click(dialog, IDOK);
  for (int i = 0; i < 100 && ::IsWindow(dialog); ++i) ::Sleep(100);
  Check(!::IsWindow(dialog), "Exit closed the dialog");
}

RECT PlaceOf(HWND dialog, int id) {
  RECT place;
  ::GetWindowRect(::GetDlgItem(dialog, id), &place);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

int HeightOf(HWND window) {
  RECT frame;
  ::GetWindowRect(window, &frame);
  return frame.bottom - frame.top;
}

int ClientBottom(HWND window) {
  RECT client;
  ::GetClientRect(window, &client);
  return client.bottom;
}

bool Shown(HWND dialog, int id) { return ::IsWindowVisible(::GetDlgItem(dialog, id)) != FALSE; }

// The dialog font's cell height in pixels, from where the template's units
// put two controls: the source field at 21 and the status line at 78.
int CellHeight(HWND dialog) {
  const int pixels = PlaceOf(dialog, IDC_STATUS).top - PlaceOf(dialog, IDC_SOURCE).top;
  return (pixels * 8 + 57 / 2) / 57;
}

// Details twice: the window grows by the collapse amount (123 pixels of the
// template's font at 96 dpi, scaled to the real one), shows its lower part,
// and shrinks back to its exact start.
void CheckDetails(HWND dialog, const std::wstring& picture_prefix) {
  const int cell = CellHeight(dialog);
  const int collapse = ::MulDiv(123, cell, 13);
  char what[160];
  std::snprintf(what, sizeof what, "collapsed, the window ends above the status line (cell %d px)",
                cell);
  Check(ClientBottom(dialog) <= PlaceOf(dialog, IDC_STATUS).top &&
            ClientBottom(dialog) >= PlaceOf(dialog, IDC_DESTINATION).bottom,
        what);
  Check(!Shown(dialog, IDC_STATUS) && !Shown(dialog, IDC_PROGRESS) &&
            !Shown(dialog, IDC_RADIO_SPLIT) && !Shown(dialog, IDC_SIZE_LIST),
        "collapsed, the lower part's controls are hidden (no focus)");
  Check(ItemText(dialog, IDC_DETAILS) == L"&Details >>", "Details reads \"&Details >>\"",
        ItemText(dialog, IDC_DETAILS));
  if (!picture_prefix.empty()) Picture(picture_prefix, L"collapsed");

  const int start = HeightOf(dialog);
  Click(dialog, IDC_DETAILS);
  ::Sleep(500);
  std::snprintf(what, sizeof what, "Details grew the window by %d pixels", collapse);
  Check(HeightOf(dialog) - start == collapse, what, std::to_wstring(HeightOf(dialog) - start));
  Check(ItemText(dialog, IDC_DETAILS) == L"&Details <<", "Details reads \"&Details <<\"",
        ItemText(dialog, IDC_DETAILS));
  Check(Shown(dialog, IDC_STATUS) && Shown(dialog, IDC_PROGRESS) &&
            Shown(dialog, IDC_RADIO_SPLIT) && Shown(dialog, IDC_SIZE_LIST) &&
            ClientBottom(dialog) >= PlaceOf(dialog, IDC_OPTIONS_GROUP).bottom,
        "expanded, the lower part shows whole");
  if (!picture_prefix.empty()) Picture(picture_prefix, L"expanded");
  Click(dialog, IDC_DETAILS);
  ::Sleep(500);
  Check(HeightOf(dialog) == start, "Details again shrank it to its start",
        std::to_wstring(HeightOf(dialog)));
}

void CheckAbout(HWND dialog) {
  ::PostMessageW(dialog, WM_SYSCOMMAND, 16, 0);
  const HWND about = WaitForDialog(L"About Carvex", dialog, 20);
  Check(about != nullptr, "the system menu's About item opened the About box");
  if (about == nullptr) return;
  bool version = false;
  for (HWND c = ::GetWindow(about, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT))
    version = version || TextOf(c) == L"Carvex Version 1.2";
  Check(version, "the About box reads \"Carvex Version 1.2\"");
  Click(about, IDOK);
  for (int i = 0; i < 100 && ::IsWindow(about); ++i) ::Sleep(100);
  Check(!::IsWindow(about), "OK closed the About box");
}

void CheckStartState(HWND dialog) {
  Check(ItemText(dialog, IDC_RUN) == L"&Split", "the run button reads \"&Split\"",
        ItemText(dialog, IDC_RUN));
  Check(ItemText(dialog, IDC_SELF_EXTRACTING) == L"Vimbrel", "the check box reads \"Vimbrel\"");
  Check((::GetWindowLongW(::GetDlgItem(dialog, IDC_DETAILS), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON,
        "Details is the default button");
  Check(::SendDlgItemMessageW(dialog, IDC_OPEN, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0,
        "Open shows a picture");
  Check(::SendDlgItemMessageW(dialog, IDC_UNIT_LIST, CB_GETCOUNT, 0, 0) == 2 &&
            ::SendDlgItemMessageW(dialog, IDC_SIZE_LIST, CB_GETCOUNT, 0, 0) == 8 &&
            ::SendDlgItemMessageW(dialog, IDC_SIZE_LIST, CB_GETCURSEL, 0, 0) == 0,
        "MB and KB, eight sizes, the smallest chosen");
}

void Split(HWND dialog, const std::wstring& prefix, const std::wstring& source) {
  CheckStartState(dialog);
  const std::wstring shown = ItemText(dialog, IDC_SOURCE);
  Check(EndsWith(shown, L"\\" + source) && shown.size() > 3 && shown[1] == L':',
        "the source field shows the command line's file, made absolute", shown);
  Check(ItemText(dialog, IDC_DESTINATION) == shown + L".000",
        "the destination proposed is the source with .000", ItemText(dialog, IDC_DESTINATION));
  Check(::IsWindowEnabled(::GetDlgItem(dialog, IDC_RUN)) != FALSE, "Split is enabled");
  CheckDetails(dialog, prefix);
  CheckAbout(dialog);
  PressAlt(dialog, 'S');
  ExpectSuccess(dialog, prefix);
  Check(ItemText(dialog, IDC_SOURCE) == shown, "after the run the source field is as it was");
  Exit(dialog);
}

// The chooser's name box: its one visible edit field, wherever it sits
// (in a combo box or not, as the chooser's version has it).
HWND FileNameField(HWND chooser) {
  HWND field = nullptr;
  ::EnumChildWindows(
      chooser,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t name[32] = L"";
        ::GetClassNameW(child, name, 32);
        if (std::wstring(name) != L"Edit" || !::IsWindowVisible(child)) return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&field));
  return field;
}

// Splice chosen: the run button and the size list follow.
void ChooseSplice(HWND dialog) {
  Click(dialog, IDC_RADIO_SPLICE);
  ::Sleep(300);
  Check(ItemText(dialog, IDC_RUN) == L"&Splice", "Splice makes the run button \"&Splice\"",
        ItemText(dialog, IDC_RUN));
  Check(::IsWindowEnabled(::GetDlgItem(dialog, IDC_SIZE_LIST)) == FALSE,
        "Splice disables the size list");
}

// |name| typed into the chooser's name box, and Enter.
void TypeName(HWND chooser, HWND field, const std::wstring& name) {
  ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SetForegroundWindow(chooser);
  ::PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageW(field, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
}

// Open, then each of |refused| typed and refused as missing, then |name|
// typed and accepted. False (and both windows closed) when the chooser
// could not be driven.
bool ChooseInOpenDialog(HWND dialog, std::initializer_list<std::wstring> refused,
                        const std::wstring& name) {
  Click(dialog, IDC_OPEN);
  const HWND chooser = WaitForDialog(L"Open", dialog, 30);
  Check(chooser != nullptr, "Open showed the common dialog titled \"Open\"");
  if (chooser == nullptr) return false;
  const HWND field = FileNameField(chooser);
  Check(field != nullptr, "the Open dialog has a name field");
  for (const std::wstring& missing : refused) {
    if (field == nullptr) break;
    TypeName(chooser, field, missing);
    const HWND box = WaitForMessageBox(chooser, 20);
    const std::wstring told = box ? MessageText(box) : L"";
    Check(told == missing + L"\nFile not found.\nCheck the file name and try again.",
          "a missing file is refused", told);
    if (box != nullptr) Answer(box, IDOK);
    Check(::IsWindow(chooser) != FALSE, "the Open dialog stays open after the refusal");
  }
  if (field != nullptr) TypeName(chooser, field, name);
  for (int i = 0; i < 100 && ::IsWindow(chooser); ++i) ::Sleep(100);
  Check(!::IsWindow(chooser), "Enter accepted the name");
  if (::IsWindow(chooser)) {
    Answer(chooser, IDCANCEL);
    Exit(dialog);
    return false;
  }
  Check(ItemText(dialog, IDC_SOURCE) == name, "the source field shows the name chosen",
        ItemText(dialog, IDC_SOURCE));
  return true;
}

void Splice(HWND dialog, const std::wstring& piece0) {
  ChooseSplice(dialog);
  if (!ChooseInOpenDialog(dialog, {}, piece0)) return;
  const std::wstring joined = piece0.substr(0, piece0.size() - 4);
  Check(ItemText(dialog, IDC_DESTINATION) == joined, "the destination is piece 0 without .000",
        ItemText(dialog, IDC_DESTINATION));
  Click(dialog, IDC_RUN);
  ExpectSuccess(dialog, L"");
  Exit(dialog);
}

// A lost piece 0 with recovery files beside it: the Open dialog accepts
// its name (and refuses another missing one), Splice asks before
// rebuilding it, and Yes joins the set.
void Rebuild(HWND dialog, const std::wstring& piece0) {
  ChooseSplice(dialog);
  const std::wstring folder = piece0.substr(0, piece0.rfind(L'\\') + 1);
  if (!ChooseInOpenDialog(dialog, {folder + L"other.bin.000"}, piece0)) return;
  Click(dialog, IDC_RUN);
  const HWND question = WaitForMessageBox(dialog, 60);
  const std::wstring asked = question ? MessageText(question) : L"";
  Check(asked.find(L"film.bin.000 is missing. Rebuild it from the recovery files?") !=
            std::wstring::npos,
        "Splice asks before rebuilding piece 0", asked);
  if (question == nullptr) return;
  Answer(question, IDYES);
  ExpectSuccess(dialog, L"");
  Exit(dialog);
}

// The drop is built in the dialog's own memory, where the handle of a
// drop must point.
bool DropOn(HWND dialog, const std::wstring& path) {
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(dialog, &process_id);
  const HANDLE process =
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process_id);
  if (process == nullptr) return false;
  std::string block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), '\0');
  auto* head = reinterpret_cast<DROPFILES*>(block.data());
  head->pFiles = sizeof(DROPFILES);
  head->fWide = TRUE;
  path.copy(reinterpret_cast<wchar_t*>(block.data() + sizeof(DROPFILES)), path.size());
  void* there = ::VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                 PAGE_READWRITE);
  const bool ok = there != nullptr &&
                  ::WriteProcessMemory(process, there, block.data(), block.size(), nullptr) &&
                  ::PostMessageW(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(there), 0);
  ::CloseHandle(process);
  return ok;
}

void Drop(HWND dialog, const std::wstring& path) {
  Check(DropOn(dialog, path), "the drop was posted");
  for (int i = 0; i < 50 && ItemText(dialog, IDC_SOURCE) != path; ++i) ::Sleep(100);
  Check(ItemText(dialog, IDC_SOURCE) == path, "the dropped file is the source",
        ItemText(dialog, IDC_SOURCE));
  Check(ItemText(dialog, IDC_DESTINATION) == path + L".000",
        "the destination proposed is the dropped file with .000");
  Exit(dialog);
}

// Vimbrel ticked: the destination ends in .exe and only MB is offered;
// the run writes a self-extracting set.
void SelfExtracting(HWND dialog) {
  ::SendMessageW(::GetDlgItem(dialog, IDC_SELF_EXTRACTING), BM_CLICK, 0, 0);
  ::Sleep(300);
  Check(EndsWith(ItemText(dialog, IDC_DESTINATION), L".bin.exe"),
        "Vimbrel makes the destination end in .exe", ItemText(dialog, IDC_DESTINATION));
  Check(::SendDlgItemMessageW(dialog, IDC_UNIT_LIST, CB_GETCOUNT, 0, 0) == 1,
        "Vimbrel leaves MB alone in the unit list");
  Click(dialog, IDC_RUN);
  ExpectSuccess(dialog, L"");
  Exit(dialog);
}

// Escape during a run asks to stop; yes ends it as a failure. The click
// and the key are queued together, so the run meets the key at its first
// transfer whatever the speed of the machine.
void Stop(HWND dialog) {
  const std::wstring source = ItemText(dialog, IDC_SOURCE);
  Click(dialog, IDC_RUN);
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  const HWND question = WaitForMessageBox(dialog, 60);
  Check(question != nullptr && MessageText(question) == L"Stop the operation?",
        "Escape during the run asked \"Stop the operation?\"",
        question ? MessageText(question) : L"");
  if (question == nullptr) return;
  Check(::IsWindowEnabled(::GetDlgItem(dialog, IDC_OPEN)) == FALSE &&
            ::IsWindowEnabled(::GetDlgItem(dialog, IDC_DETAILS)) == FALSE &&
            ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE,
        "during the run every control but Exit is disabled");
  Answer(question, IDYES);
  const HWND box = WaitForMessageBox(dialog, 60);
  const std::wstring told = box ? MessageText(box) : L"";
  Check(told.rfind(L"Operation Stopped", 0) == 0, "the run ended \"Operation Stopped\"", told);
  if (box != nullptr) Answer(box, IDOK);
  Check(ItemText(dialog, IDC_SOURCE) == source &&
            ::IsWindowEnabled(::GetDlgItem(dialog, IDC_RUN)) != FALSE,
        "after the stop the window stands as before the run");
  Exit(dialog);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const bool known = (mode == L"split" && argc == 4) || (mode == L"splice" && argc == 3) ||
                     (mode == L"drop" && argc == 3) || (mode == L"look" && argc == 3) ||
                     ((mode == L"sfx" || mode == L"stop") && argc == 2) ||
                     (mode == L"rebuild" && argc == 3);
  if (!known) {
    std::fprintf(stderr,
                 "usage: carvex_probe split PREFIX SOURCE | splice PIECE0 | drop FILE | "
                 "look PREFIX | sfx | stop | rebuild PIECE0\n");
    return 2;
  }
  const HWND dialog = WaitForDialog(L"Carvex!", nullptr, 90);
  Check(dialog != nullptr, "the dialog \"Carvex!\" opened");
  if (dialog == nullptr) return 1;
  ::Sleep(500);  // the command line's file opens once the window shows
  if (mode == L"split") {
    Split(dialog, argv[2], argv[3]);
  } else if (mode == L"splice") {
    Splice(dialog, argv[2]);
  } else if (mode == L"drop") {
    Drop(dialog, argv[2]);
  } else if (mode == L"rebuild") {
    Rebuild(dialog, argv[2]);
  } else if (mode == L"sfx") {
    SelfExtracting(dialog);
  } else if (mode == L"stop") {
    Stop(dialog);
  } else {
    CheckDetails(dialog, argv[2]);
    Exit(dialog);
  }
  return probe::failures == 0 ? 0 : 1;
}
