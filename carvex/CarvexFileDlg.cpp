/*
 * Turns the state of the dialog's rules into a chooser request, runs the chooser and keeps the
 * accepted path; both public calls fill a request of their own and end in the private DoModal.
 */
#include "carvex/CarvexFileDlg.h"

#include <string_view>
#include <utility>

namespace carvex {
namespace {

// "*.*" of the filter labels means every file, which is "*" here.
void SetFilter(ui::ChooserRequest& request, const DialogRules::Chooser& chooser) {
  request.title = chooser.title;
  request.filterLabel = chooser.filter_label;
  // Compared as a string_view, so the characters are matched, not the pointers.
  request.pattern = std::string_view(chooser.pattern) == "*.*" ? "*" : chooser.pattern;
}

}  // namespace

int CCarvexFileDlg::DoModalOpen(const DialogRules& rules) {
  ui::ChooserRequest request;
  SetFilter(request, rules.OpenChooser());
  request.mustExist = true;
  if (rules.operation() == engine::Operation::kSplice)
    request.acceptMissing = [&rules](const std::string& path) {
      return rules.AcceptsMissingSource(path);
    };
  request.initialPath = rules.source();
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModalSave(const DialogRules& rules) {
  ui::ChooserRequest request;
  SetFilter(request, rules.SaveChooser());
  request.confirmOverwrite = true;
  request.initialPath = rules.destination();
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModal(ui::ChooserRequest request) {
  // The direction comes from the constructor's flag, not from which public call was made, so the
  // two must agree.
  request.save = !open_;
  std::optional<std::string> chosen = ui::RunFileChooser(request);
  // Cancelling leaves path_ as it was.
  if (!chosen) return IDCANCEL;
  path_ = std::move(*chosen);
  return IDOK;
}

}  // namespace carvex
