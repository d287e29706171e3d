// The splitter dialog's rules, apart from any toolkit: what the dialog
// holds (operation, unit, size, self-extracting flag, source and
// destination, collapsed or expanded), which controls are enabled in which
// state, the lists and labels they show, the names proposed, the checks
// made before a file is taken, and what a run is given and leaves.
//
// A view (the FLTK window on Linux, the Win32 dialog on Windows) draws the
// controls and forwards each event to one of the Choose/Take methods below,
// then redraws from the getters. Nothing here opens a window: where the
// dialog must say something, the method returns the text and the view shows
// it in its own message box.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/RunSettings.h"

namespace carvex {

// Texts of the dialog.
inline constexpr char kCaption[] = "Carvex!";
inline constexpr char kProgramName[] = "Carvex";
inline constexpr char kDetailsCollapsed[] = "&Details >>";
inline constexpr char kDetailsExpanded[] = "&Details <<";
inline constexpr char kRunSplit[] = "&Split";
inline constexpr char kRunSplice[] = "&Splice";
inline constexpr char kUnitMB[] = "MB";
inline constexpr char kUnitKB[] = "KB";
inline constexpr char kAboutItem[] = "&About Carvex...";
inline constexpr char kStopQuestion[] = "Stop the operation?";
inline constexpr char kOneFileOnly[] = "Carvex opens one file at a time.";
inline constexpr char kFilterAllFiles[] = "All Files(*.*)";
inline constexpr char kFilterPieceSets[] = "Carvex!(*.000)";
inline constexpr char kFilterSelfExtracting[] = "Self Extracting Files(*.exe)";
inline constexpr char kTitleOpen[] = "Open";
inline constexpr char kTitleSaveAs[] = "Save As";

// Command number of the About item in the system menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Dialog template 102, in dialog units, and the part of its height that
// the collapsed window hides.
inline constexpr int kTemplateWidthDu = 268;
inline constexpr int kTemplateHeightDu = 151;
inline constexpr int kCollapsePixels = 123;  // at 96 dpi, the template's font

// What the dialog must show after an event that can refuse or explain: the
// text of a message box, or nothing.
using Answer = std::optional<std::string>;

class DialogRules final {
 public:
  // The start-up state: Split, MB, the smallest size, no paths, collapsed,
  // not self-extracting.
  DialogRules() = default;

  // --- what the view shows
  engine::Operation operation() const { return operation_; }
  engine::Unit unit() const { return unit_; }
  int size_index() const { return size_index_; }
  bool self_extracting() const { return self_extracting_; }
  bool expanded() const { return expanded_; }
  bool running() const { return running_; }
  const std::string& source() const { return source_; }
  const std::string& destination() const { return destination_; }

  // The run button's and the Details button's labels.
  const char* RunLabel() const;
  const char* DetailsLabel() const;
  // The unit list's entries: MB and KB, or MB alone while a self-extracting
  // set is chosen (it is always sized from the MB table); the index shown.
  std::vector<const char*> UnitLabels() const;
  int unit_index() const { return unit_ == engine::Unit::kKB ? 1 : 0; }
  // The size list's entries for the unit shown.
  std::span<const char* const> SizeLabels() const;

  // Enabled controls. During a run every control but Exit is disabled.
  bool SizeEnabled() const;            // the size and unit lists
  bool SelfExtractingEnabled() const;  // the Vimbrel check box
  bool SaveEnabled() const;            // the destination's Save button
  bool RunEnabled() const;             // Split / Splice
  bool OpenEnabled() const;            // the source's Open button
  bool OperationEnabled() const;       // the two radio buttons

  // --- events
  // A radio button. Choosing the operation already chosen keeps the paths;
  // another clears both and disables Run and Save.
  void ChooseOperation(engine::Operation operation);
  // A unit list entry (its index in UnitLabels()); every change of unit
  // moves the size back to the first, smallest one.
  void ChooseUnit(int index);
  void ChooseSize(int index);
  // The Vimbrel check box: the destination's ending follows (.000 <-> .exe)
  // and the unit becomes MB.
  void ChooseSelfExtracting(bool on);
  // Details: collapsed <-> expanded, never during a run. Returns the change
  // of the window's height in template pixels (+kCollapsePixels,
  // -kCollapsePixels, or 0).
  int ToggleDetails();

  // The source chosen in the Open chooser: piece 0 of a self-extracting set
  // is refused with how to run it (the answer), anything else is taken with
  // the destination proposed from it.
  Answer TakeChosenSource(const std::string& path);
  // A name accepted by the Save chooser: the set's ending is added.
  void TakeChosenDestination(const std::string& path);
  // A file given on the command line or dropped on the window: one file,
  // which becomes the source as if chosen, with Splice when it is piece 0
  // of a plain set (or a lost piece 0 that the recovery files can rebuild);
  // otherwise the answer says why nothing changed. The view has made each
  // name absolute with its system's own call (the choosers start in the
  // folder of the path shown).
  Answer TakeFromOutside(const std::vector<std::string>& paths);

  // --- a run
  // What the engine is given for the run now set up.
  engine::RunSettings Settings() const;
  // What follows "Operation Stopped": what a stopped run left and how to
  // have it all.
  std::string StopNote() const;
  void BeginRun() { running_ = true; }
  void EndRun() { running_ = false; }

  // The choosers: title, filter (its label exactly as shown, and a
  // pattern in which "*.*" means every file), and the Open chooser's
  // exception for a lost piece 0 that the recovery files can rebuild.
  struct Chooser {
    const char* title;
    const char* filter_label;
    const char* pattern;
  };
  Chooser OpenChooser() const;
  Chooser SaveChooser() const;
  // Whether the Open chooser may accept |path| though it does not exist.
  bool AcceptsMissingSource(const std::string& path) const;

  // --- state changes the events share
  // |path| as the source, with the destination proposed from it; nothing
  // is checked.
  void TakeSource(const std::string& path);
  // Both paths emptied: Run and Save are disabled until a source is taken.
  void ClearPaths();

 private:
  engine::Operation operation_ = engine::Operation::kSplit;
  engine::Unit unit_ = engine::Unit::kMB;
  int size_index_ = 0;
  bool self_extracting_ = false;
  bool expanded_ = false;
  bool running_ = false;
  std::string source_;
  std::string destination_;
};

}  // namespace carvex
