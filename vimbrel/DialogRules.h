// The extractor dialog's rules, shared by its FLTK window on Linux and its
// Win32 dialog: the payload checks at start-up and the destination they
// propose, the question before pieces are rebuilt, which controls a run
// leaves enabled, what a run is given and how the program goes on after
// it, and the texts both windows show.
//
// A view draws the controls, forwards each event here and shows the state
// the rules leave; how a window is disabled, asks or ends the process is
// the view's own.
#pragma once

#include <optional>
#include <string>

#include "engine/Reporter.h"
#include "engine/ops/Extraction.h"
#include "engine/ops/Repair.h"

namespace vimbrel {

inline constexpr char kCaption[] = "Vimbrel";
inline constexpr char kStopQuestion[] = "Stop the operation?";
// The save chooser: one filter, for every file whatever its name.
inline constexpr char kChooserTitle[] = "Save As";
inline constexpr char kChooserFilterLabel[] = "All File (*.)";

// The exit status the program ends with, or nothing while the dialog
// stays.
using Ending = std::optional<int>;

class DialogRules final {
 public:
  // |reporter| must outlive the rules.
  explicit DialogRules(engine::Reporter& reporter);
  DialogRules(const DialogRules&) = delete;
  DialogRules& operator=(const DialogRules&) = delete;

  // The payload checks on |piece0| (empty: the running executable), which
  // propose the destination. After a failure they have said why, and the
  // program ends with the status returned.
  Ending Start(const std::string& piece0);

  // The path the read-only field shows and a run writes.
  const std::string& destination() const { return destination_; }
  // A name accepted by the save chooser, taken as it is: no ending added.
  void TakeChosenDestination(const std::string& path);

  bool running() const { return running_; }
  // Extract, the destination field and Browse: disabled during a run,
  // while Exit, Escape and the close box offer to stop it.
  bool ControlsEnabled() const { return !running_; }
  // Exit, Escape or the close box: the stop question during a run, else
  // the dialog closes.
  bool CancelAsksToStop() const { return running_; }

  // A run, in two steps so that the view can show ControlsEnabled() in
  // between: BeginRun, false while a run is on already (there is then
  // nothing to do), and Extract, which ends it. A success or a refusal
  // (reported: the user may choose again) keeps the dialog; a failure, a
  // stopped run included, ends the program.
  bool BeginRun();
  Ending Extract();

 private:
  // Rebuilds pieces lost or damaged on the way from the recovery files
  // beside the set, once the user agrees; before the extractor that uses it.
  engine::JoinRepair repair_;
  engine::Extractor extractor_;
  std::string destination_;
  bool running_ = false;
};

}  // namespace vimbrel
