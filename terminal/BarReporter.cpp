/*
 * Turns the recorded signal number into a yes-or-no stop answer.
 */
#include "terminal/BarReporter.h"

#include "terminal/StopSignals.h"

namespace terminal {

bool BarReporter::StopRequested() { return StopSignal() != 0; }

}  // namespace terminal
