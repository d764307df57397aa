#pragma once
// Waiting on a UI thread without holding up the windows of other threads and programs: what they send to this
// thread's windows is answered meanwhile (a program that broadcasts with SendMessage waits for every top-level
// window; the shell waits for a window it holds as a child). Posted messages stay queued for the message loop.
#include <windows.h>

namespace win {

// Waits until `event` is signalled (true) or `limit_ms` passed (false), answering sent messages meanwhile. A null
// event waits the whole time.
bool wait_answering_sends(HANDLE event, DWORD limit_ms);

}  // namespace win
