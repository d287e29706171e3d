/*
 * Turns a report's counts into one line of text, looking at the problem list first and at the bad
 * count only after it.
 */
#include "engine/set/VerifyReport.h"

#include "engine/Wording.h"
#include "formats/NumberText.h"

namespace engine {

std::string VerifyReport::Summary() const {
  std::string text;
  formats::FormatNumber(pieces, text);
  text = text + " " + Plural(pieces, "piece", "pieces") + " checked, ";
  if (Good()) return text + "all good";
  if (bad == 0) return text + "digests not checked";
  formats::FormatNumber(bad, text);
  return text + " bad";
}

}  // namespace engine
