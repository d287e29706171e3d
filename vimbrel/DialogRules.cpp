/*
 * Wraps the extractor for a dialog: Start runs its checks and takes the destination it proposes,
 * BeginRun and Extract bracket one run, and failures become exit statuses.
 */
#include "vimbrel/DialogRules.h"

namespace vimbrel {

DialogRules::DialogRules(engine::Reporter& reporter) : extractor_(reporter) {
  repair_.AskFirst();
  extractor_.SetRepair(&repair_);
}

Ending DialogRules::Start(const std::string& piece0) {
  const bool ready =
      piece0.empty() ? extractor_.InitExtractor() : extractor_.InitExtractorFor(piece0);
  if (!ready) return engine::kExitStartupFailed;
  destination_ = extractor_.proposed_destination();
  return std::nullopt;
}

void DialogRules::TakeChosenDestination(const std::string& path) { destination_ = path; }

bool DialogRules::BeginRun() {
  if (running_) return false;
  running_ = true;
  return true;
}

Ending DialogRules::Extract() {
  const engine::ExtractionOutcome outcome = extractor_.RunExtraction(destination_);
  // Cleared before the outcome is judged, so after a refusal BeginRun succeeds again with another
  // destination.
  running_ = false;
  if (outcome == engine::ExtractionOutcome::kFailed) return engine::kExitExtractionFailed;
  return std::nullopt;
}

}  // namespace vimbrel
