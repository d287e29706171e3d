#include "carvex/CarvexDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>

#include <filesystem>
#include <system_error>
#include <vector>

#include "carvex/Carvex.h"
#include "carvex/CarvexFileDlg.h"
#include "carvex/Resources.h"
#include "platform/OwnExecutable.h"
#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"
#include "ui/WidgetReporter.h"

namespace carvex {
namespace {

using ui::BitmapButton;
using ui::DefaultButton;
using ui::DialogFontSize;
using ui::DialogWindow;
using ui::DuX;
using ui::DuY;
using ui::GroupFrame;
using ui::Label;
using ui::PlainText;
using ui::PushButton;

// Closed height of a drop-down list. The template's heights of the two
// lists include their dropped-down part, which the toolkit sizes itself.
constexpr int kComboHeightDu = 13;

// A widget callback that calls one handler of the dialog.
template <void (CCarvexDlg::*Handler)()>
void Bind(Fl_Widget* widget, CCarvexDlg* dlg) {
  widget->callback([](Fl_Widget*, void* data) { (static_cast<CCarvexDlg*>(data)->*Handler)(); },
                   dlg);
}

Label* AddLabel(int xDu, int yDu, int wDu, int hDu, const char* text) {
  return new Label(DuX(xDu), DuY(yDu), DuX(wDu), DuY(hDu), text);
}

Fl_Output* AddPathField(int xDu, int yDu, int wDu, int hDu, int mnemonic) {
  // Read-only, scrolling sideways; the label before it moves the focus here.
  auto* field = new Fl_Output(DuX(xDu), DuY(yDu), DuX(wDu), DuY(hDu));
  field->textsize(DialogFontSize());
  field->color(FL_BACKGROUND_COLOR);
  field->shortcut(FL_ALT | mnemonic);
  return field;
}

Fl_Button* AddButton(int xDu, int yDu, int wDu, int hDu, const char* text) {
  return new PushButton(DuX(xDu), DuY(yDu), DuX(wDu), DuY(hDu), text);
}

Fl_Round_Button* AddRadio(int xDu, int yDu, int wDu, int hDu, const char* text) {
  return new ui::RadioButton(DuX(xDu), DuY(yDu), DuX(wDu), DuY(hDu), text);
}

Fl_Choice* AddDropDownList(int xDu, int yDu, int wDu) {
  return new ui::DropDownList(DuX(xDu), DuY(yDu), DuX(wDu), DuY(kComboHeightDu));
}

void AddListEntry(Fl_Choice& list, const char* text) {
  // The three-argument form takes the text as it is ("|" is no separator).
  list.add(text, 0, nullptr);
}

std::vector<std::string> ListEntries(const Fl_Choice& list) {
  std::vector<std::string> entries;
  for (int i = 0; i + 1 < list.size(); ++i) entries.emplace_back(list.text(i));
  return entries;
}

// |list| holding |labels| with entry |index| selected. A list that already
// holds them is left as it is: it may be the one whose callback is running.
template <typename Labels>
void ShowList(Fl_Choice& list, const Labels& labels, int index) {
  if (ListEntries(list) != std::vector<std::string>(labels.begin(), labels.end())) {
    list.clear();
    for (const char* label : labels) AddListEntry(list, label);
  }
  list.value(index);
  list.redraw();
}

void Enable(Fl_Widget& widget, bool enabled) {
  if (enabled)
    widget.activate();
  else
    widget.deactivate();
}

void ShowPath(Fl_Output& field, const std::string& path) {
  // Set afresh only when it changed: setting scrolls the field.
  if (path != field.value()) ui::SetPathText(field, path);
}

// |path| made absolute against the working folder, so that the fields and
// the choosers know its folder. "." and ".." are taken out where the
// shorter name still names the same file (a ".." after a link may not).
std::string FromWorkingFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  const fs::path tidy = absolute.lexically_normal();
  if (tidy != absolute && !fs::equivalent(tidy, absolute, error)) return absolute.string();
  return tidy.string();
}

}  // namespace

CCarvexDlg::CCarvexDlg() {
  CreateFromTemplate();
  reporter_ = std::make_unique<ui::WidgetReporter>(*ctlProgress, *ctlStatus, kProgramName);
  operations_ = std::make_unique<engine::Splitter>(*reporter_);
  OnInitDialog();
}

CCarvexDlg::~CCarvexDlg() = default;

Fl_Window& CCarvexDlg::window() { return *window_; }

void CCarvexDlg::CreateFromTemplate() {
  // Controls in template order, which is also the order of the Tab key.
  window_ = std::make_unique<DialogWindow>(DuX(kTemplateWidthDu), DuY(kTemplateHeightDu), kCaption);
  window_->begin();

  btnDetails = new DefaultButton(DuX(210), DuY(51), DuX(51), DuY(16), kDetailsCollapsed);
  Bind<&CCarvexDlg::OnDetails>(btnDetails, this);
  btnExit = AddButton(210, 28, 51, 16, "E&xit");
  Bind<&CCarvexDlg::OnOK>(btnExit, this);
  btnExit->visible_focus(0);  // no tab stop in the template

  AddLabel(6, 7, 38, 11, "S&ource File:");
  editSource = AddPathField(6, 21, 140, 14, 'o');
  AddLabel(6, 40, 51, 11, "Des&tination File:");
  editDestination = AddPathField(6, 53, 140, 14, 't');

  auto* open = new BitmapButton(DuX(151), DuY(21), DuX(16), DuY(14), "Open");
  Bind<&CCarvexDlg::OnOpen>(open, this);
  btnOpen = open;
  auto* save = new BitmapButton(DuX(151), DuY(53), DuX(16), DuY(14), "Save");
  Bind<&CCarvexDlg::OnSave>(save, this);
  btnSave = save;

  auto* operationFrame = new GroupFrame(DuX(6), DuY(107), DuX(107), DuY(37), "Op&eration");
  radioSplit = AddRadio(16, 118, 29, 10, "Split");
  Bind<&CCarvexDlg::OnRadioSplit>(radioSplit, this);
  radioSplice = AddRadio(16, 128, 35, 10, "Splice");
  Bind<&CCarvexDlg::OnRadioSplice>(radioSplice, this);

  auto* optionsFrame = new GroupFrame(DuX(123), DuY(107), DuX(131), DuY(37), "O&ptions");
  AddLabel(128, 121, 21, 13, "Size:");
  comboSize = AddDropDownList(152, 119, 57);
  comboUnit = AddDropDownList(214, 119, 29);
  Bind<&CCarvexDlg::OnSelchangeUnit>(comboUnit, this);
  Bind<&CCarvexDlg::OnSelchangeSize>(comboSize, this);
  operationFrame->SetFirstControl(radioSplit);
  optionsFrame->SetFirstControl(comboSize);

  btnRun = AddButton(210, 7, 51, 16, kRunSplit);
  Bind<&CCarvexDlg::OnRun>(btnRun, this);

  ctlProgress = new Fl_Progress(DuX(13), DuY(88), DuX(242), DuY(13));
  ctlProgress->box(FL_DOWN_BOX);
  ctlProgress->color(FL_BACKGROUND2_COLOR);
  ctlProgress->selection_color(fl_rgb_color(0, 0, 128));
  ctlStatus = new PlainText(DuX(13), DuY(78), DuX(242), DuY(9));

  chkSelfExtracting = new ui::CheckBox(DuX(62), DuY(118), DuX(41), DuY(17), "Vimbrel");
  chkSelfExtracting->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Bind<&CCarvexDlg::OnSelfExtracting>(chkSelfExtracting, this);

  window_->end();
  // Escape and the close button end the dialog with IDCANCEL.
  Bind<&CCarvexDlg::OnCancel>(window_.get(), this);
}

bool CCarvexDlg::OnInitDialog() {
  // X11 gives a program no system menu of its own: the About item is
  // offered on a right click on the dialog's background instead.
  window_->SetContextMenuHandler([this] { ShowContextMenu(); });
  window_->SetDropHandler([this](const std::vector<std::string>& paths) { OnDropFiles(paths); });
  window_->icon(&IconImage());
  // Whole pixels of the scaled template that the collapsed window hides.
  intCollapseHeight = static_cast<int>(kCollapsePixels * ui::Scale());
  InitControls();
  return true;
}

void CCarvexDlg::InitControls() {
  // The rules start collapsed; the template is the expanded window.
  window_->resize(window_->x(), window_->y(), window_->w(), window_->h() - intCollapseHeight);
  ui::HideBelow(*window_, window_->h());

  static_cast<BitmapButton*>(btnOpen)->SetBitmap(&FolderImage(), &FolderImageInactive());
  static_cast<BitmapButton*>(btnSave)->SetBitmap(&FolderImage(), &FolderImageInactive());

  // btnDetails was built as the default button: Enter presses it.

  ShowRules();

  // Fixed now, before any chooser has run, and never again.
  operations_->SetSelfPath(platform::OwnExecutablePath());
}

void CCarvexDlg::PlaceOnScreen() {
  // Centred as if expanded, so that Details never pushes it off the screen.
  const int fullHeight = window_->h() + (rules_.expanded() ? 0 : intCollapseHeight);
  ui::CenterOnScreen(*window_, fullHeight);
}

int CCarvexDlg::DoModal() {
  PlaceOnScreen();
  result_ = IDCANCEL;
  ui::RunModal(*window_);
  return result_;
}

void CCarvexDlg::EndDialog(int result) {
  result_ = result;
  window_->hide();
}

void CCarvexDlg::OnOK() {
  if (rules_.running())
    AskToStop();
  else
    EndDialog(IDOK);
}

void CCarvexDlg::OnCancel() {
  if (!rules_.running()) {
    EndDialog(IDCANCEL);
    return;
  }
  // The close box asks to close the window, not only to stop: the window
  // goes when the run has stopped and said what it left. Escape only stops.
  // (The question's own events change the event read here.)
  const bool closeBox = Fl::event() == FL_CLOSE;
  if (AskToStop() && closeBox) closeAfterRun_ = true;
}

bool CCarvexDlg::AskToStop() {
  if (!ui::AskQuestion(kProgramName, kStopQuestion)) return false;
  reporter_->RequestStop();
  return true;
}

void CCarvexDlg::ShowContextMenu() {
  static const Fl_Menu_Item items[] = {
      {kAboutItem, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA, 0, FL_BLACK},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
  if (items[0].popup(Fl::event_x(), Fl::event_y()) == &items[0]) OnSysCommand(IDM_ABOUTBOX);
}

void CCarvexDlg::OnSysCommand(int nID) {
  // Every other window command belongs to the window manager.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  }
}

void CCarvexDlg::OnDetails() { ToggleDetails(); }

void CCarvexDlg::ToggleDetails() {
  // The top-left corner and the width stay.
  const int change = rules_.ToggleDetails();
  if (change == 0) return;
  const int delta = change > 0 ? intCollapseHeight : -intCollapseHeight;
  btnDetails->label(rules_.DetailsLabel());
  window_->resize(window_->x(), window_->y(), window_->w(), window_->h() + delta);
  ui::HideBelow(*window_, window_->h());
  window_->redraw();
}

void CCarvexDlg::ShowRules() {
  btnRun->label(rules_.RunLabel());
  btnDetails->label(rules_.DetailsLabel());
  if (rules_.operation() == engine::Operation::kSplit)
    radioSplit->setonly();
  else
    radioSplice->setonly();
  chkSelfExtracting->value(rules_.self_extracting() ? 1 : 0);
  ShowLists();
  ShowEnabled();
  ShowPaths();
}

void CCarvexDlg::ShowLists() {
  ShowList(*comboUnit, rules_.UnitLabels(), rules_.unit_index());
  ShowList(*comboSize, rules_.SizeLabels(), rules_.size_index());
}

void CCarvexDlg::ShowEnabled() {
  Enable(*comboUnit, rules_.SizeEnabled());
  Enable(*comboSize, rules_.SizeEnabled());
  Enable(*chkSelfExtracting, rules_.SelfExtractingEnabled());
  Enable(*btnSave, rules_.SaveEnabled());
  Enable(*btnRun, rules_.RunEnabled());
  Enable(*btnOpen, rules_.OpenEnabled());
  Enable(*radioSplit, rules_.OperationEnabled());
  Enable(*radioSplice, rules_.OperationEnabled());
}

void CCarvexDlg::ShowPaths() {
  ShowPath(*editSource, rules_.source());
  ShowPath(*editDestination, rules_.destination());
}

void CCarvexDlg::ShowAnswer(const Answer& answer) {
  if (answer) ui::ShowMessageBox(kProgramName, *answer);
}

void CCarvexDlg::ClearPaths() {
  rules_.ClearPaths();
  ShowRules();
}

void CCarvexDlg::TakeSource(const std::string& path) {
  rules_.TakeSource(path);
  ShowRules();
}

void CCarvexDlg::OnRadioSplit() {
  rules_.ChooseOperation(engine::Operation::kSplit);
  ShowRules();
}

void CCarvexDlg::OnRadioSplice() {
  rules_.ChooseOperation(engine::Operation::kSplice);
  ShowRules();
}

void CCarvexDlg::OnSelchangeUnit() {
  rules_.ChooseUnit(comboUnit->value());
  ShowRules();
}

void CCarvexDlg::OnSelchangeSize() {
  rules_.ChooseSize(comboSize->value());
  ShowRules();
}

void CCarvexDlg::OnSelfExtracting() {
  rules_.ChooseSelfExtracting(chkSelfExtracting->value() != 0);
  ShowRules();
}

void CCarvexDlg::OnOpen() {
  CCarvexFileDlg dlgFile(true);
  if (dlgFile.DoModalOpen(rules_) != IDOK) return;
  ShowAnswer(rules_.TakeChosenSource(dlgFile.GetPathName()));
  ShowRules();
}

void CCarvexDlg::OpenFromOutside(const std::vector<std::string>& paths) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) absolute.push_back(FromWorkingFolder(path));
  ShowAnswer(rules_.TakeFromOutside(absolute));
  ShowRules();
}

void CCarvexDlg::OnDropFiles(const std::vector<std::string>& paths) {
  if (rules_.running()) return;
  OpenFromOutside(paths);
}

void CCarvexDlg::OnSave() {
  CCarvexFileDlg dlgFile(false);
  if (dlgFile.DoModalSave(rules_) != IDOK) return;
  rules_.TakeChosenDestination(dlgFile.GetPathName());
  ShowRules();
}

void CCarvexDlg::OnRun() {
  // The operation runs to its end here; it shows itself only through the
  // progress bar, the status line and its messages.
  // Meanwhile the window stays alive with its controls disabled, and Exit,
  // Escape and the close box offer to stop the run.
  const bool shown = window_->shown() != 0;
  if (shown) window_->cursor(FL_CURSOR_WAIT);
  {
    ui::ControlsDisabled disabled(*window_, btnExit);
    rules_.BeginRun();
    reporter_->ClearStop();
    reporter_->SetStopNote(rules_.StopNote());
    operations_->Run(rules_.Settings());
    rules_.EndRun();
    reporter_->ClearAfterStop();
  }
  if (shown) window_->cursor(FL_CURSOR_DEFAULT);
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    EndDialog(IDCANCEL);
  }
}

}  // namespace carvex
