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
#include <string_view>
#include <system_error>
#include <vector>

#include "carvex/Carvex.h"
#include "carvex/CarvexFileDlg.h"
#include "carvex/Resources.h"
#include "engine/set/Destination.h"
#include "engine/set/SetCheck.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "platform/OwnExecutable.h"
#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"
#include "ui/WidgetReporter.h"

namespace carvex {
namespace {

using engine::kExeEnding;
using engine::kPieceEnding;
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

std::string ReplaceEnding(const std::string& text, std::string_view ending) {
  return text.substr(0, text.size() - ending.size()) + std::string(ending);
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

int ListCount(const Fl_Choice& list) { return list.size() > 0 ? list.size() - 1 : 0; }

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

// What follows "Operation Stopped": what the stopped run left and how to
// have it all. A stopped join writes nothing over its destination; what a
// stopped split left, it says itself.
std::string StopNote(const engine::RunSettings& settings) {
  if (settings.operation == engine::Operation::kSplice)
    return "Nothing was written: \"" + settings.destination_path +
           "\" is as it was. Press Splice to join the set again.";
  return "Press Split to split the file again.";
}

std::string SelfExtractingHint(const std::string& path) {
  return "\"" + path +
         "\" is piece 0 of a self-extracting set: it rebuilds the file itself.\n"
         "Run it, or run: carvex-cli extract \"" +
         path + "\"";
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
  AddListEntry(*comboUnit, kUnitMB);
  AddListEntry(*comboUnit, kUnitKB);
  Bind<&CCarvexDlg::OnSelchangeUnit>(comboUnit, this);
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
  intCollapseHeight = static_cast<int>(123 * ui::Scale());
  InitControls();
  return true;
}

void CCarvexDlg::InitControls() {
  radioSplit->setonly();
  SetOperationSplit();

  window_->resize(window_->x(), window_->y(), window_->w(), window_->h() - intCollapseHeight);
  ui::HideBelow(*window_, window_->h());

  intUnit = 0;
  comboUnit->value(0);
  FillSizeList();

  static_cast<BitmapButton*>(btnOpen)->SetBitmap(&FolderImage(), &FolderImageInactive());
  static_cast<BitmapButton*>(btnSave)->SetBitmap(&FolderImage(), &FolderImageInactive());

  // btnDetails was built as the default button: Enter presses it.

  ClearPaths();
  intSelfExtracting = 0;

  // Fixed now, before any chooser has run, and never again.
  operations_->SetSelfPath(platform::OwnExecutablePath());
}

void CCarvexDlg::PlaceOnScreen() {
  // Centred as if expanded, so that Details never pushes it off the screen.
  const int fullHeight =
      window_->h() +
      (btnDetails->label() == std::string_view(kDetailsCollapsed) ? intCollapseHeight : 0);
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
  if (running_)
    AskToStop();
  else
    EndDialog(IDOK);
}

void CCarvexDlg::OnCancel() {
  if (!running_) {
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
  // The button's text is the only record of the window's state; the
  // top-left corner and the width stay.
  if (running_) return;
  const std::string_view text = btnDetails->label() != nullptr ? btnDetails->label() : "";
  int delta = 0;
  if (text == kDetailsCollapsed) {
    btnDetails->label(kDetailsExpanded);
    delta = intCollapseHeight;
  } else if (text == kDetailsExpanded) {
    btnDetails->label(kDetailsCollapsed);
    delta = -intCollapseHeight;
  } else {
    return;
  }
  window_->resize(window_->x(), window_->y(), window_->w(), window_->h() + delta);
  ui::HideBelow(*window_, window_->h());
  window_->redraw();
}

void CCarvexDlg::SetOperationSplit() {
  btnRun->label(kRunSplit);
  intOperation = 0;
  comboUnit->activate();
  comboSize->activate();
  chkSelfExtracting->activate();
}

void CCarvexDlg::SetOperationSplice() {
  btnRun->label(kRunSplice);
  intOperation = 1;
  comboSize->deactivate();
  comboUnit->deactivate();
  chkSelfExtracting->deactivate();
}

void CCarvexDlg::ClearPaths() {
  btnRun->deactivate();
  btnSave->deactivate();
  ui::SetPathText(*editSource, "");
  ui::SetPathText(*editDestination, "");
}

void CCarvexDlg::OnRadioSplit() {
  // A click on the radio button that is already checked keeps the paths.
  if (intOperation != 0) {
    SetOperationSplit();
    ClearPaths();
  }
}

void CCarvexDlg::OnRadioSplice() {
  if (intOperation == 0) {
    SetOperationSplice();
    ClearPaths();
  }
}

void CCarvexDlg::OnSelchangeUnit() {
  intUnit = comboUnit->value();
  FillSizeList();
}

void CCarvexDlg::FillSizeList() {
  // Every refill moves the selection back to the first, smallest size.
  comboSize->clear();
  for (const char* label : intUnit == 1 ? engine::kSizeLabelsKB : engine::kSizeLabelsMB)
    AddListEntry(*comboSize, label);
  comboSize->value(0);
  comboSize->redraw();
}

void CCarvexDlg::OnSelfExtracting() {
  std::string destination = editDestination->value();
  if (chkSelfExtracting->value() != 0) {
    intSelfExtracting = 1;
    if (formats::EndsWith(destination, kPieceEnding))
      destination = ReplaceEnding(destination, kExeEnding);
    // A self-extracting set is always sized from the MB table: the unit
    // list offers MB alone meanwhile.
    const bool wasKB = intUnit == 1;
    if (wasKB) comboUnit->value(0);
    if (ListCount(*comboUnit) > 1) comboUnit->remove(1);
    if (wasKB) {
      comboUnit->value(0);
      intUnit = 0;
      FillSizeList();
    }
  } else {
    intSelfExtracting = 0;
    if (formats::EndsWith(destination, kExeEnding))
      destination = ReplaceEnding(destination, kPieceEnding);
    if (ListCount(*comboUnit) == 1) {
      comboUnit->insert(1, kUnitKB, 0, nullptr);
      comboUnit->value(0);
    }
  }
  ui::SetPathText(*editDestination, destination);
  comboUnit->redraw();
}

void CCarvexDlg::OnOpen() {
  CCarvexFileDlg dlgFile(true);
  if (dlgFile.DoModalOpen(operation(), editSource->value()) != IDOK) return;
  if (RefusedAsSelfExtracting(dlgFile.GetPathName())) return;
  TakeSource(dlgFile.GetPathName());
}

bool CCarvexDlg::RefusedAsSelfExtracting(const std::string& path) {
  // Split again, it would make a set of a set; joined here, it is not a
  // plain set. It rebuilds its file itself.
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kRead);
    const engine::SetReading reading = engine::ReadSelfExtractingSet(file);
    if (!reading.tagged || !reading.Describes() || reading.data_start <= 0) return false;
  } catch (const platform::FileError&) {
    return false;  // the run says what is wrong with it
  }
  ui::ShowMessageBox(kProgramName, SelfExtractingHint(path));
  return true;
}

void CCarvexDlg::TakeSource(const std::string& path) {
  ui::SetPathText(*editSource, path);
  btnSave->activate();
  ui::SetPathText(*editDestination,
                  engine::ProposeDestination(operation(), intSelfExtracting != 0, path));
  btnRun->activate();
}

void CCarvexDlg::OpenFromOutside(const std::vector<std::string>& paths) {
  if (paths.size() != 1) {
    ui::ShowMessageBox(kProgramName, kOneFileOnly);
    return;
  }
  const std::string path = FromWorkingFolder(paths[0]);
  // A lost piece 0 is joined when the recovery files can bring it back.
  if (platform::KindOf(path) == platform::PathKind::kMissing && CanRebuildPieceZero(path)) {
    radioSplice->setonly();
    if (intOperation != 1) SetOperationSplice();
    TakeSource(path);
    return;
  }
  std::string start;
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kRead);
    start.resize(formats::kSetHeaderSize);
    start.resize(static_cast<std::size_t>(file.Read(start.data(), start.size())));
  } catch (const platform::FileError& error) {
    ui::ShowMessageBox(kProgramName, error.what());
    return;
  }
  // Piece 0 of a plain set is joined; anything else is split.
  const bool pieceZero =
      formats::EndsWith(path, kPieceEnding) && formats::ReadSetHeader(start).tagged;
  if (!pieceZero && RefusedAsSelfExtracting(path)) return;
  if (pieceZero) {
    radioSplice->setonly();
    if (intOperation != 1) SetOperationSplice();
  } else {
    radioSplit->setonly();
    if (intOperation != 0) SetOperationSplit();
  }
  TakeSource(path);
}

void CCarvexDlg::OnDropFiles(const std::vector<std::string>& paths) {
  if (running_) return;
  OpenFromOutside(paths);
}

void CCarvexDlg::OnSave() {
  CCarvexFileDlg dlgFile(false);
  if (dlgFile.DoModalSave(operation(), intSelfExtracting != 0, editDestination->value()) != IDOK)
    return;
  // The ending is added after the chooser has closed: its question about
  // replacing a file concerned the name as the user gave it.
  const std::string destination =
      engine::CompleteDestination(operation(), intSelfExtracting != 0, dlgFile.GetPathName());
  ui::SetPathText(*editDestination, destination);
  btnRun->activate();
}

engine::Operation CCarvexDlg::operation() const {
  return intOperation == 1 ? engine::Operation::kSplice : engine::Operation::kSplit;
}

engine::RunSettings CCarvexDlg::CollectSettings() const {
  engine::RunSettings settings;
  settings.operation = operation();
  settings.self_extracting = intSelfExtracting != 0;
  settings.unit = intUnit == 1 ? engine::Unit::kKB : engine::Unit::kMB;
  settings.size_index = comboSize->value() >= 0 ? comboSize->value() : 0;
  settings.source_path = editSource->value();
  settings.destination_path = editDestination->value();
  // The user decides whether pieces are rebuilt, before anything is.
  settings.ask_before_rebuilding = true;
  return settings;
}

void CCarvexDlg::OnRun() {
  // The operation runs to its end here; it shows itself only through the
  // progress bar, the status line and its messages.
  // Meanwhile the window stays alive with its controls disabled, and Exit,
  // Escape and the close box offer to stop the run.
  const bool shown = window_->shown() != 0;
  if (shown) window_->cursor(FL_CURSOR_WAIT);
  const engine::RunSettings settings = CollectSettings();
  {
    ui::ControlsDisabled disabled(*window_, btnExit);
    running_ = true;
    reporter_->ClearStop();
    reporter_->SetStopNote(StopNote(settings));
    operations_->Run(settings);
    running_ = false;
    reporter_->ClearAfterStop();
  }
  if (shown) window_->cursor(FL_CURSOR_DEFAULT);
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    EndDialog(IDCANCEL);
  }
}

}  // namespace carvex
