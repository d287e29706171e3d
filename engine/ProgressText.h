// The one-line progress text of the terminal front ends: bar, percentage,
// bytes, rate and the time left. Plain formatting, no streams, so that the
// carried extractor can afford it.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// "1.5 GiB", "512.0 KiB", "12 B".
std::string FormatBytes(std::int64_t bytes);
// "0:07", "1:02:03"; "--:--" when unknown (negative).
std::string FormatDuration(double seconds);

// The progress line for |done| of |total| bytes after |elapsed| seconds, at
// most |width| characters. A negative |total| is unknown: the line gives
// the bytes and the rate alone ("12.0 MiB written  3.0 MiB/s").
std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed, int width);

}  // namespace engine
