#include "vimbrel/windows/Dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdlib>
#include <string>

#include "formats/PieceName.h"
#include "platform/OwnExecutable.h"
#include "platform/windows/WinText.h"
#include "ui/windows/DialogReporter.h"
#include "vimbrel/DialogRules.h"
#include "vimbrel/TerminalMode.h"
#include "vimbrel/windows/ResourceIds.h"

namespace vimbrel::windows {
namespace {

using platform::win::Utf8;
using platform::win::Wide;

// The application's name, which titles its message boxes: the executable's
// base name, as the program was named by whoever made the set.
std::wstring ApplicationName() {
  const std::string self = platform::OwnExecutablePath();
  const std::string stem = formats::StemOf(self);
  return Wide(stem.substr(formats::FileNameStart(stem)));
}

struct DialogState {
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HBITMAP browse = nullptr;
  // The engine's surface in the dialog's controls; its messages bear the
  // program's name.
  ui::windows::DialogReporter reporter{ApplicationName()};
  DialogRules rules{reporter};
};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM w, LPARAM /*l*/) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        ::EndDialog(dialog, LOWORD(w));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

void ShowDestination(HWND dialog, const DialogState& state) {
  ::SetDlgItemTextW(dialog, IDC_DESTINATION, Wide(state.rules.destination()).c_str());
}

void OnInitDialog(HWND dialog, DialogState& state) {
  state.reporter.Attach(dialog, IDC_PROGRESS, IDC_STATUS);
  // The system menu's About item, after a separator.
  if (const HMENU menu = ::GetSystemMenu(dialog, FALSE)) {
    wchar_t about[64];
    if (::LoadStringW(state.instance, IDS_ABOUTBOX, about, 64) > 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.icon));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.icon));
  // The browse picture with its greys mapped to the current button colours.
  state.browse = static_cast<HBITMAP>(::LoadImageW(state.instance, MAKEINTRESOURCEW(IDB_BROWSE),
                                                   IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  ::SendDlgItemMessageW(dialog, IDC_BROWSE, BM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(state.browse));
  if (const Ending ending = state.rules.Start({})) std::exit(*ending);
  ShowDestination(dialog, state);
}

void OnBrowse(HWND dialog, DialogState& state) {
  wchar_t path[32768] = L"";
  // One file type, every file, and the pair ends with a further zero
  // character.
  const std::wstring filter = Wide(kChooserFilterLabel) + L'\0' + L"*.*" + L'\0';
  OPENFILENAMEW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = dialog;
  chooser.lpstrFilter = filter.c_str();
  chooser.lpstrFile = path;
  chooser.nMaxFile = static_cast<DWORD>(sizeof path / sizeof path[0]);
  chooser.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  if (!::GetSaveFileNameW(&chooser)) return;
  state.rules.TakeChosenDestination(Utf8(path));
  ShowDestination(dialog, state);
}

// The dialog's controls but Exit, which asks to stop a run.
void EnableControls(HWND dialog, bool enable) {
  for (int id : {IDC_EXTRACT, IDC_DESTINATION, IDC_BROWSE})
    ::EnableWindow(::GetDlgItem(dialog, id), enable);
}

void OnExtract(HWND dialog, DialogState& state) {
  // An Enter during a run starts none.
  if (!state.rules.BeginRun()) return;
  state.reporter.BeginRunning();
  EnableControls(dialog, state.rules.ControlsEnabled());
  const Ending ending = state.rules.Extract();
  state.reporter.EndRunning();
  EnableControls(dialog, state.rules.ControlsEnabled());
  if (ending) std::exit(*ending);
}

void OnCancel(HWND dialog, DialogState& state) {
  if (state.rules.CancelAsksToStop())
    state.reporter.AskToStop(kStopQuestion);
  else
    ::EndDialog(dialog, IDCANCEL);
}

// Minimised, the dialog draws its icon in the middle of its client area.
bool PaintMinimised(HWND dialog, const DialogState& state) {
  if (!::IsIconic(dialog)) return false;
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(dialog, &paint);
  ::SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(dialog, &client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, state.icon);
  ::EndPaint(dialog, &paint);
  return true;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      ::SetWindowLongPtrW(dialog, DWLP_USER, l);
      OnInitDialog(dialog, *reinterpret_cast<DialogState*>(l));
      return TRUE;
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == IDM_ABOUTBOX) {
        ::DialogBoxParamW(state->instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), dialog, AboutProc, 0);
        return TRUE;
      }
      if ((w & 0xFFF0) == SC_CLOSE && state->rules.CancelAsksToStop()) {
        state->reporter.AskToStop(kStopQuestion);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      return state != nullptr && PaintMinimised(dialog, *state);
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(state->icon);
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDC_BROWSE:
          if (HIWORD(w) == BN_CLICKED) OnBrowse(dialog, *state);
          return TRUE;
        case IDC_EXTRACT:
        case IDOK:  // Enter presses the default button
          OnExtract(dialog, *state);
          return TRUE;
        case IDCANCEL:  // Exit, Escape, the close box
          OnCancel(dialog, *state);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

int RunDialog(HINSTANCE instance, DWORD* failure) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  DialogState state;
  state.instance = instance;
  state.icon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
  ::SetLastError(0);
  const INT_PTR result = ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_VIMBREL_DIALOG), nullptr,
                                           DialogProc, reinterpret_cast<LPARAM>(&state));
  // -1, or 0 with an error: the window never opened (no desktop to show it
  // on, a service's window station).
  const DWORD error = ::GetLastError();
  if (state.browse != nullptr) ::DeleteObject(state.browse);
  if (result == -1 || (result == 0 && error != 0)) {
    if (failure != nullptr) *failure = error != 0 ? error : ERROR_CANNOT_MAKE;
    return kExitFailure;
  }
  return 0;
}

}  // namespace vimbrel::windows
