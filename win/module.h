#pragma once
#include <windows.h>

namespace win {

// Runs the thread's message loop until WM_QUIT; returns the quit code.
int run_message_loop();

}  // namespace win
