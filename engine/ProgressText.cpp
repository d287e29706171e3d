/*
 * Turns byte counts and elapsed seconds into one line of text. ProgressLine derives share, rate
 * and time left and passes them to the two formatters; a negative total takes a shorter path.
 * Nothing is kept between calls, so the rate is the average since the start.
 */
#include "engine/ProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine {
namespace {

constexpr int kBarWidth = 24;

}  // namespace

std::string FormatBytes(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The unit limit keeps the index inside kUnits, so huge values stay in TiB; 1536 is divided once
  // and gives "1.5 KiB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "--:--";
  // Rounding before the split carries into the minutes: 59.6 becomes 60 and prints "1:00", not
  // "0:60".
  const auto total = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

namespace {

// Without a total there is no share and no time left: the bytes so far and
// the rate.
std::string UnknownTotalLine(std::int64_t done, double elapsed, int width) {
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  std::string line = FormatBytes(std::max<std::int64_t>(done, 0));
  line += " written  " + FormatBytes(static_cast<std::int64_t>(rate));
  line += "/s";
  if (width > 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));
  return line;
}

}  // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed, int width) {
  if (total < 0) return UnknownTotalLine(done, elapsed, width);
  // The clamp keeps the fraction between 0 and 1, so neither bar count below can go negative.
  done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  // Truncated, so the bar fills only at the end: 99 of 100 gives 23.76, hence 23 marks.
  const int filled = static_cast<int>(fraction * kBarWidth);
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  // Without a rate, -1 makes FormatDuration print "--:--".
  const double eta = rate > 0 ? static_cast<double>(total - done) / rate : -1.0;

  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  // Appended piece by piece: one long chain of operator+ trips a false
  // -Wrestrict in g++ 12 at -O2.
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";
  line += percent;
  line += "  " + FormatBytes(done);
  line += " / " + FormatBytes(total);
  line += "  " + FormatBytes(static_cast<std::int64_t>(rate));
  line += "/s  ETA " + FormatDuration(eta);
  // Cuts from the right, so the time left goes first; a width of 0 or less means no limit.
  if (width > 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));
  return line;
}

}  // namespace engine
