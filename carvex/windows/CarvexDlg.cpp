#include "carvex/windows/CarvexDlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "carvex/windows/AboutDlg.h"
#include "carvex/windows/CarvexFileDlg.h"
#include "carvex/windows/ResourceIds.h"
#include "platform/OwnExecutable.h"
#include "platform/windows/WinText.h"

namespace carvex::windows {
namespace {

using platform::win::Utf8;
using platform::win::Wide;

// Posted to itself once the window shows: the command line's files open
// then, so that a message about them comes over the window.
constexpr UINT WM_OPEN_ARGUMENTS = WM_APP + 1;

// The height in pixels of a character cell of the template's font at its
// usual metrics (8-point "MS Sans Serif" at 96 dpi): the amounts in
// template pixels are scaled by the real cell height over this one.
constexpr int kTemplateCellHeight = 13;

// Controls that no rule covers: the path fields and Details, which a run
// disables with the others.
constexpr int kOutsideRules[] = {IDC_SOURCE, IDC_DESTINATION, IDC_DETAILS};

// Bitmap 132's size in pixels.
constexpr int kFolderWidth = 16;
constexpr int kFolderHeight = 15;

// The screen's density in whole multiples of 96 dpi, the pictures' own.
int PictureScale(HWND window) {
  const HDC dc = ::GetDC(window);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(window, dc);
  return dpi >= 144 ? (dpi + 48) / 96 : 1;
}

std::wstring FullPath(const std::wstring& name) {
  const DWORD room = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (room == 0) return name;
  std::wstring full(room, L'\0');
  const DWORD length = ::GetFullPathNameW(name.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) return name;
  full.resize(length);
  return full;
}

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Sets a control's text only when it changes: a path field set again would
// scroll back to its start, and every setting repaints.
void SetText(HWND dialog, int id, const std::string& utf8) {
  const HWND control = ::GetDlgItem(dialog, id);
  const std::wstring text = Wide(utf8);
  if (TextOf(control) != text) ::SetWindowTextW(control, text.c_str());
}

void Enable(HWND dialog, int id, bool enable) {
  const HWND control = ::GetDlgItem(dialog, id);
  if ((::IsWindowEnabled(control) != FALSE) != enable) ::EnableWindow(control, enable);
}

// The template's label widths fit the font it names; a stand-in font that
// is wider (Wine's is) wraps a label and cuts its second line off. The two
// path labels have free room to their right and take what their text needs.
void FitLabelToItsText(HWND dialog, int id) {
  const HWND label = ::GetDlgItem(dialog, id);
  if (label == nullptr) return;
  wchar_t text[128] = L"";
  ::GetWindowTextW(label, text, 128);
  const HDC dc = ::GetDC(label);
  const HGDIOBJ previous =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)));
  RECT needed{0, 0, 0, 0};
  ::DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE);  // '&' marks, takes no room
  ::SelectObject(dc, previous);
  ::ReleaseDC(label, dc);
  RECT box;
  ::GetWindowRect(label, &box);
  if (needed.right <= box.right - box.left) return;
  ::SetWindowPos(label, nullptr, 0, 0, needed.right, box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CCarvexDlg::CCarvexDlg(HINSTANCE instance, std::vector<std::string> arguments)
    : instance_(instance),
      arguments_(std::move(arguments)),
      reporter_(Wide(kProgramName)),
      operations_(reporter_) {
  hIcon_ = ::LoadIconW(instance_, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
}

INT_PTR CCarvexDlg::DoModal(DWORD* failure) {
  ::SetLastError(0);
  const INT_PTR result = ::DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_CARVEX_DIALOG), nullptr,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
  // -1, or 0 with an error: the window never opened.
  const DWORD error = ::GetLastError();
  if (bmpFolder_ != nullptr) ::DeleteObject(bmpFolder_);
  bmpFolder_ = nullptr;
  if (result == -1 || (result == 0 && error != 0)) {
    if (failure != nullptr) *failure = error != 0 ? error : ERROR_CANNOT_MAKE;
    return -1;
  }
  return result;
}

INT_PTR CALLBACK CCarvexDlg::DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CCarvexDlg*>(l);
    ::SetWindowLongPtrW(dialog, DWLP_USER, l);
    self->hWnd_ = dialog;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CCarvexDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  return self != nullptr ? self->OnMessage(message, w, l) : FALSE;
}

INT_PTR CCarvexDlg::OnMessage(UINT message, WPARAM w, LPARAM /*l*/) {
  switch (message) {
    case WM_SYSCOMMAND:
      return OnSysCommand(static_cast<UINT>(w)) ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(hIcon_);
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(w));
      return TRUE;
    case WM_OPEN_ARGUMENTS: {
      std::vector<std::wstring> names;
      for (const std::string& argument : std::exchange(arguments_, {}))
        names.push_back(Wide(argument));
      OpenFromOutside(names);
      return TRUE;
    }
    case WM_COMMAND:
      return OnCommand(LOWORD(w), HIWORD(w)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

bool CCarvexDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDC_DETAILS:
      OnDetails();
      return true;
    case IDC_RADIO_SPLIT:
      if (code == BN_CLICKED) OnRadioSplit();
      return true;
    case IDC_RADIO_SPLICE:
      if (code == BN_CLICKED) OnRadioSplice();
      return true;
    case IDC_OPEN:
      OnOpen();
      return true;
    case IDC_SAVE:
      OnSave();
      return true;
    case IDC_UNIT_LIST:
      if (code == CBN_SELCHANGE) OnSelchangeUnit();
      return true;
    case IDC_SIZE_LIST:
      if (code == CBN_SELCHANGE) OnSelchangeSize();
      return true;
    case IDC_RUN:
      OnRun();
      return true;
    case IDC_SELF_EXTRACTING:
      if (code == BN_CLICKED) OnSelfExtracting();
      return true;
    case IDOK:  // Exit
      OnOK();
      return true;
    case IDCANCEL:  // Escape, the close box
      OnCancel();
      return true;
    default:
      return false;
  }
}

BOOL CCarvexDlg::OnInitDialog() {
  reporter_.Attach(hWnd_, IDC_PROGRESS, IDC_STATUS);
  // The system menu's About item, after a separator.
  if (const HMENU menu = ::GetSystemMenu(hWnd_, FALSE)) {
    wchar_t about[64];
    if (::LoadStringW(instance_, IDS_ABOUTBOX, about, 64) > 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  ::SendMessageW(hWnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon_));
  ::SendMessageW(hWnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon_));
  // The folder picture with its greys mapped to the current button colours,
  // in whole multiples of its pixels on a dense screen, so it stays sharp.
  const int scale = PictureScale(hWnd_);
  bmpFolder_ = static_cast<HBITMAP>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDB_OPEN_FOLDER),
                                                 IMAGE_BITMAP, kFolderWidth * scale,
                                                 kFolderHeight * scale, LR_LOADMAP3DCOLORS));
  for (int id : {IDC_OPEN, IDC_SAVE})
    ::SendDlgItemMessageW(hWnd_, id, BM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(bmpFolder_));
  FitLabelToItsText(hWnd_, IDC_SOURCE_LABEL);
  FitLabelToItsText(hWnd_, IDC_DESTINATION_LABEL);
  // The template is the expanded window; the rules start collapsed.
  if (!rules_.expanded()) ResizeBy(-kCollapsePixels);
  UpdateControls();
  // Fixed now, before any chooser has run, and never again.
  operations_.SetSelfPath(platform::OwnExecutablePath());
  ::DragAcceptFiles(hWnd_, TRUE);
  if (!arguments_.empty()) ::PostMessageW(hWnd_, WM_OPEN_ARGUMENTS, 0, 0);
  return TRUE;  // the focus goes to the first tab stop, Details
}

bool CCarvexDlg::OnSysCommand(UINT nID) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(instance_);
    dlgAbout.DoModal(hWnd_);
    return true;
  }
  // The close box asks to close the window, not only to stop: the window
  // goes when the run has stopped and said what it left.
  if ((nID & 0xFFF0) == SC_CLOSE && reporter_.running()) {
    if (reporter_.AskToStop(kStopQuestion)) closeAfterRun_ = true;
    return true;
  }
  return false;  // the system's own handling
}

void CCarvexDlg::OnDetails() {
  const int delta = rules_.ToggleDetails();
  if (delta == 0) return;
  ResizeBy(delta);
  UpdateControls();
}

void CCarvexDlg::ResizeBy(int pixels) {
  // The real cell height: 8 vertical dialog units.
  RECT cell{0, 0, 4, 8};
  ::MapDialogRect(hWnd_, &cell);
  const int scaled = ::MulDiv(pixels, cell.bottom, kTemplateCellHeight);
  RECT frame;
  ::GetWindowRect(hWnd_, &frame);
  // The top-left corner and the width stay.
  ::MoveWindow(hWnd_, frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top + scaled, TRUE);
  ShowControlsInView();
}

void CCarvexDlg::ShowControlsInView() {
  RECT client;
  ::GetClientRect(hWnd_, &client);
  for (HWND child = ::GetWindow(hWnd_, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT place;
    ::GetWindowRect(child, &place);
    ::MapWindowPoints(nullptr, hWnd_, reinterpret_cast<POINT*>(&place), 2);
    ::ShowWindow(child, place.top < client.bottom ? SW_SHOWNA : SW_HIDE);
  }
  // A control that went out of sight gives the focus to Details, which
  // hid it.
  const HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(hWnd_, focus) && !::IsWindowVisible(focus))
    ::SetFocus(::GetDlgItem(hWnd_, IDC_DETAILS));
}

void CCarvexDlg::OnRadioSplit() {
  rules_.ChooseOperation(engine::Operation::kSplit);
  UpdateControls();
}

void CCarvexDlg::OnRadioSplice() {
  rules_.ChooseOperation(engine::Operation::kSplice);
  UpdateControls();
}

void CCarvexDlg::OnSelchangeUnit() {
  rules_.ChooseUnit(static_cast<int>(::SendDlgItemMessageW(hWnd_, IDC_UNIT_LIST, CB_GETCURSEL, 0, 0)));
  UpdateControls();
}

void CCarvexDlg::OnSelchangeSize() {
  rules_.ChooseSize(static_cast<int>(::SendDlgItemMessageW(hWnd_, IDC_SIZE_LIST, CB_GETCURSEL, 0, 0)));
  UpdateControls();
}

void CCarvexDlg::OnSelfExtracting() {
  rules_.ChooseSelfExtracting(
      ::IsDlgButtonChecked(hWnd_, IDC_SELF_EXTRACTING) == BST_CHECKED);
  UpdateControls();
}

void CCarvexDlg::OnOpen() {
  if (reporter_.running()) return;
  CCarvexFileDlg dlgFile(true, rules_.OpenChooser());
  dlgFile.AcceptMissing([this](const std::string& path) { return rules_.AcceptsMissingSource(path); });
  const std::optional<std::string> path = dlgFile.DoModal(hWnd_, rules_.source());
  if (!path) return;
  const Answer answer = rules_.TakeChosenSource(*path);
  UpdateControls();
  ShowAnswer(answer);
}

void CCarvexDlg::OnSave() {
  if (reporter_.running()) return;
  CCarvexFileDlg dlgFile(false, rules_.SaveChooser());
  const std::optional<std::string> path = dlgFile.DoModal(hWnd_, rules_.destination());
  if (!path) return;
  // The ending is added after the chooser has closed: its question about
  // replacing a file concerned the name as the user gave it.
  rules_.TakeChosenDestination(*path);
  UpdateControls();
}

void CCarvexDlg::OnRun() {
  // Enter on a control that passes it on, or a second click queued during
  // the run, must not start another.
  if (reporter_.running() || !rules_.RunEnabled()) return;
  const engine::RunSettings settings = rules_.Settings();
  rules_.BeginRun();
  UpdateControls();
  // The focus leaves the disabled controls for Exit, which asks to stop.
  ::SetFocus(::GetDlgItem(hWnd_, IDOK));
  const HCURSOR cursor = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  reporter_.SetStopNote(rules_.StopNote());
  reporter_.BeginRunning();
  operations_.Run(settings);
  reporter_.EndRunning();
  ::SetCursor(cursor);
  rules_.EndRun();
  UpdateControls();
  ::SetFocus(::GetDlgItem(hWnd_, IDC_RUN));
  if (std::exchange(closeAfterRun_, false)) ::EndDialog(hWnd_, IDCANCEL);
}

void CCarvexDlg::OnOK() {
  if (reporter_.running())
    reporter_.AskToStop(kStopQuestion);
  else
    ::EndDialog(hWnd_, IDOK);
}

void CCarvexDlg::OnCancel() {
  if (reporter_.running())
    reporter_.AskToStop(kStopQuestion);
  else
    ::EndDialog(hWnd_, IDCANCEL);
}

void CCarvexDlg::OnDropFiles(HDROP drop) {
  std::vector<std::wstring> names;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    names.push_back(std::move(name));
  }
  ::DragFinish(drop);
  if (reporter_.running()) return;
  OpenFromOutside(names);
}

void CCarvexDlg::OpenFromOutside(const std::vector<std::wstring>& names) {
  std::vector<std::string> paths;
  for (const std::wstring& name : names) paths.push_back(Utf8(FullPath(name)));
  const Answer answer = rules_.TakeFromOutside(paths);
  UpdateControls();
  ShowAnswer(answer);
}

void CCarvexDlg::ShowAnswer(const Answer& answer) {
  if (answer)
    ::MessageBoxW(hWnd_, Wide(*answer).c_str(), Wide(kProgramName).c_str(), MB_OK);
}

void CCarvexDlg::FillList(int id, const std::vector<const char*>& labels, int selected) {
  const HWND list = ::GetDlgItem(hWnd_, id);
  // Refilled only when its entries change, so an open list stays open.
  bool same = ::SendMessageW(list, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(labels.size());
  for (std::size_t i = 0; same && i < labels.size(); ++i) {
    wchar_t entry[64] = L"";
    if (::SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 64)
      ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
    same = Wide(labels[i]) == entry;
  }
  if (!same) {
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const char* label : labels)
      ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(label).c_str()));
  }
  if (::SendMessageW(list, CB_GETCURSEL, 0, 0) != selected)
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void CCarvexDlg::UpdateControls() {
  SetText(hWnd_, IDC_RUN, rules_.RunLabel());
  SetText(hWnd_, IDC_DETAILS, rules_.DetailsLabel());
  const bool split = rules_.operation() == engine::Operation::kSplit;
  ::CheckRadioButton(hWnd_, IDC_RADIO_SPLIT, IDC_RADIO_SPLICE,
                     split ? IDC_RADIO_SPLIT : IDC_RADIO_SPLICE);
  ::CheckDlgButton(hWnd_, IDC_SELF_EXTRACTING, rules_.self_extracting() ? BST_CHECKED : BST_UNCHECKED);
  FillList(IDC_UNIT_LIST, rules_.UnitLabels(), rules_.unit_index());
  const std::span<const char* const> sizes = rules_.SizeLabels();
  FillList(IDC_SIZE_LIST, {sizes.begin(), sizes.end()}, rules_.size_index());
  SetText(hWnd_, IDC_SOURCE, rules_.source());
  SetText(hWnd_, IDC_DESTINATION, rules_.destination());

  Enable(hWnd_, IDC_UNIT_LIST, rules_.SizeEnabled());
  Enable(hWnd_, IDC_SIZE_LIST, rules_.SizeEnabled());
  Enable(hWnd_, IDC_SELF_EXTRACTING, rules_.SelfExtractingEnabled());
  Enable(hWnd_, IDC_SAVE, rules_.SaveEnabled());
  Enable(hWnd_, IDC_RUN, rules_.RunEnabled());
  Enable(hWnd_, IDC_OPEN, rules_.OpenEnabled());
  Enable(hWnd_, IDC_RADIO_SPLIT, rules_.OperationEnabled());
  Enable(hWnd_, IDC_RADIO_SPLICE, rules_.OperationEnabled());
  for (int id : kOutsideRules) Enable(hWnd_, id, !rules_.running());
}

}  // namespace carvex::windows
