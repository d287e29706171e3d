// Test driver for the extractor's dialog, run under Wine beside it: finds
// the dialog, checks its title and controls, opens and closes the About box,
// presses Extract, reads the message box that ends the run, saves a picture
// of the screen, and closes everything the way a user would.
//
//   dialog_probe SCREENSHOT.bmp
//   dialog_probe SCREENSHOT.bmp --rebuild PIECE
//
// With --rebuild, PIECE is missing from the set and recovery files lie
// beside it: Extract must ask whether to rebuild it (the picture is taken of
// that question), Yes must rebuild it and the run end in success.
//
// Prints one line per check; exits 0 when all passed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/windows/WindowProbe.h"

namespace {

using probe::Answer;
using probe::Check;
using probe::ClassOf;
using probe::MessageText;
using probe::SaveScreen;
using probe::TextOf;
using probe::WaitForDialog;
using probe::WaitForMessageBox;

void CheckControl(HWND dialog, int id, const wchar_t* window_class, const wchar_t* text) {
  const HWND control = ::GetDlgItem(dialog, id);
  char what[128];
  std::snprintf(what, sizeof what, "control %d is a %ls reading \"%ls\"", id, window_class, text);
  Check(control != nullptr && ClassOf(control) == window_class && TextOf(control) == text, what,
        control ? ClassOf(control) + L" \"" + TextOf(control) + L"\"" : L"none");
}

void PressExtract(HWND dialog) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, 1003)));
}

void Exit(HWND dialog) {
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && ::IsWindow(dialog); ++i) ::Sleep(100);
  Check(!::IsWindow(dialog), "Exit closed the dialog");
}

// Extract on a set missing |piece|: the question, Yes, and success.
void RebuildMissingPiece(HWND dialog, const std::wstring& piece, const wchar_t* screenshot) {
  PressExtract(dialog);
  const HWND question = WaitForMessageBox(dialog, 120);
  Check(question != nullptr, "Extract asked a question");
  if (question == nullptr) return;
  const std::wstring asked = MessageText(question);
  Check(asked == piece + L" is missing. Rebuild it from the recovery files?",
        "the question names the missing piece", asked);
  Check(::GetDlgItem(question, IDYES) != nullptr && ::GetDlgItem(question, IDNO) != nullptr &&
            ::GetDlgItem(question, IDOK) == nullptr,
        "the question is answered Yes or No");
  ::Sleep(500);  // drawn before the picture is taken
  Check(SaveScreen(screenshot), "the screen was saved");
  // Having asked, the window does not tell again what it rebuilt.
  Answer(question, IDYES);
  const HWND done = WaitForMessageBox(dialog, 120);
  Check(done != nullptr && MessageText(done) == L"Operation Completed Successfully",
        "the rebuilt set was joined", done ? MessageText(done) : L"");
  if (done != nullptr) Answer(done, IDOK);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool rebuild = argc == 4 && std::wstring(argv[2]) == L"--rebuild";
  if (argc != 2 && !rebuild) {
    std::fprintf(stderr, "usage: dialog_probe SCREENSHOT.bmp [--rebuild PIECE]\n");
    return 2;
  }
  const HWND dialog = WaitForDialog(L"Vimbrel", nullptr, 90);
  Check(dialog != nullptr, "the dialog \"Vimbrel\" opened");
  if (dialog == nullptr) return 1;
  if (rebuild) {
    RebuildMissingPiece(dialog, argv[3], argv[1]);
    Exit(dialog);
    return probe::failures == 0 ? 0 : 1;
  }

  CheckControl(dialog, 1003, L"Button", L"&Extract");
  CheckControl(dialog, 1001, L"Static", L"&Destination File");
  CheckControl(dialog, 2, L"Button", L"E&xit");
  CheckControl(dialog, 1004, L"msctls_progress32", L"Progress1");
  CheckControl(dialog, 1005, L"Static", L"");
  const HWND destination = ::GetDlgItem(dialog, 1000);
  const std::wstring proposed = TextOf(destination);
  Check(ClassOf(destination) == L"Edit" &&
            (::GetWindowLongW(destination, GWL_STYLE) & ES_READONLY) != 0,
        "control 1000 is a read-only edit field");
  Check(proposed.size() > 5 && proposed.substr(proposed.size() - 5) == L"\\film",
        "the proposed destination is piece 0's path without its extension", proposed);
  const HWND browse = ::GetDlgItem(dialog, 1002);
  Check(browse != nullptr && (::GetWindowLongW(browse, GWL_STYLE) & BS_BITMAP) != 0 &&
            ::SendMessageW(browse, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0,
        "control 1002 is a button showing a picture");
  Check((::GetWindowLongW(::GetDlgItem(dialog, 1003), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON,
        "Extract is the default button");

  // The system menu's About item (command 16); the menu itself cannot be
  // read from another process under Wine.
  ::PostMessageW(dialog, WM_SYSCOMMAND, 16, 0);
  const HWND about = WaitForDialog(L"About Vimbrel", dialog, 20);
  Check(about != nullptr, "the About box opened");
  if (about != nullptr) {
    bool version = false;
    for (HWND c = ::GetWindow(about, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT))
      version = version || TextOf(c) == L"Vimbrel Version 1.0";
    Check(version, "the About box reads \"Vimbrel Version 1.0\"");
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && ::IsWindow(about); ++i) ::Sleep(100);
    Check(!::IsWindow(about), "OK closed the About box");
  }

  PressExtract(dialog);
  const HWND box = WaitForMessageBox(dialog, 120);
  Check(box != nullptr, "a message box ended the run");
  if (box != nullptr) {
    const std::wstring text = MessageText(box);
    Check(text == L"Operation Completed Successfully", "the message box reads success", text);
    Check(TextOf(box) == L"film", "the message box bears the program's name", TextOf(box));
    ::Sleep(500);  // drawn before the picture is taken
    Check(SaveScreen(argv[1]), "the screen was saved");
    Answer(box, IDOK);
  }
  Exit(dialog);
  return probe::failures == 0 ? 0 : 1;
}
