#include "ui/windows/DialogReporter.h"

#include <commctrl.h>

#include <utility>

#include "engine/Messages.h"
#include "platform/windows/WinText.h"

namespace ui::windows {

using platform::win::Utf8;
using platform::win::Wide;

void DialogReporter::Attach(HWND dialog, int progress_id, int status_id) {
  dialog_ = dialog;
  progress_id_ = progress_id;
  status_id_ = status_id;
}

LRESULT DialogReporter::Send(int control, UINT message, WPARAM w, LPARAM l) {
  return ::SendDlgItemMessageW(dialog_, control, message, w, l);
}

void DialogReporter::SetProgressRange(int lower, int upper) {
  // The bar's range is 16 bits wide, as the templates' controls have it.
  Send(progress_id_, PBM_SETRANGE, 0,
       MAKELPARAM(lower, static_cast<WORD>(upper < 0xFFFF ? upper : 0xFFFF)));
}

void DialogReporter::SetProgressStep(int step) { Send(progress_id_, PBM_SETSTEP, step, 0); }

// The control itself starts again at the lower end after the upper one.
// Work that steps the bar without transfers (a rebuild from recovery
// files) keeps the window alive too.
void DialogReporter::StepProgress() {
  Send(progress_id_, PBM_STEPIT, 0, 0);
  Pump();
}

void DialogReporter::SetProgressPos(int pos) { Send(progress_id_, PBM_SETPOS, pos, 0); }

void DialogReporter::SetStatus(const std::string& text) {
  ::SetDlgItemTextW(dialog_, status_id_, Wide(text).c_str());
  ::UpdateWindow(::GetDlgItem(dialog_, status_id_));
}

std::string DialogReporter::StatusText() const {
  const HWND status = ::GetDlgItem(dialog_, status_id_);
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(status)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(status, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

void DialogReporter::ShowMessage(const std::string& text) {
  std::string shown = text;
  if (text == engine::kMsgStopped && !stop_note_.empty()) shown += "\n\n" + stop_note_;
  if (!left_on_disk_.empty()) shown += "\n\n" + std::exchange(left_on_disk_, {});
  ::MessageBoxW(dialog_, Wide(shown).c_str(), title_.c_str(), MB_OK);
}

void DialogReporter::ShowLeftOnDisk(const std::string& text) {
  SetStatus(text);
  left_on_disk_ = text;
}

bool DialogReporter::Ask(const std::string& question) {
  return ::MessageBoxW(dialog_, Wide(question).c_str(), title_.c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool DialogReporter::Confirm(const std::string& question) { return Ask(question); }

bool DialogReporter::AskToStop(const std::string& question) {
  if (!Ask(question)) return false;
  stop_ = true;
  return true;
}

bool DialogReporter::StopRequested() {
  Pump();  // may run a handler that asks to stop
  if (stop_ && !stop_seen_) {
    stop_seen_ = true;
    status_at_stop_ = StatusText();
  }
  return stop_;
}

void DialogReporter::BeginRunning() {
  running_ = true;
  stop_ = false;
  stop_seen_ = false;
}

void DialogReporter::EndRunning() {
  running_ = false;
  if (!stop_seen_) return;
  SetProgressPos(static_cast<int>(Send(progress_id_, PBM_GETRANGE, TRUE, 0)));
  if (StatusText() == status_at_stop_) SetStatus("");
}

void DialogReporter::Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Seen here, it would be lost: the modal loop gets it back once the
      // run has stopped.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      stop_ = true;
      return;
    }
    if (!::IsDialogMessageW(dialog_, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

}  // namespace ui::windows
