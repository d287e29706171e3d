// Failures an operation finds itself, beside the file errors of the
// platform: shown with exactly their text, by the one place in each
// operation that shows failures.
#pragma once

#include <stdexcept>

#include "engine/Messages.h"

namespace engine {


class OperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user asked the run to stop (Reporter::StopRequested).
class OperationStopped : public OperationError {
 public:
  OperationStopped() : OperationError(kMsgStopped) {}
};

}  // namespace engine
