// The extractor's window on Windows: the dialog of template 102 in the
// system's own controls, its save chooser and its message boxes, over the
// same engine::Extractor as the terminal mode.
#pragma once

#include <windows.h>

namespace vimbrel::windows {

// Runs the dialog until it closes; returns the exit status (0, or the
// process ends inside with 0 after a failed start-up check and 1 after a
// failed extraction). When the dialog cannot open at all, returns 1 with
// the system's error in |*failure| (left alone otherwise).
int RunDialog(HINSTANCE instance, DWORD* failure);

}  // namespace vimbrel::windows
