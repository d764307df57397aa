#pragma once
// A volume (a stick) can be removed safely while a box shows one of its folders. The system asks every program
// that holds a handle on the device before it removes it; it asks only those that registered for the notices of
// that handle (RegisterDeviceNotification), and one that keeps its handle open makes the removal fail as "in use".
// So the folder watcher registers its window for the notices of each handle it watches, and:
//   - when the system asks whether the device may go (DBT_DEVICEQUERYREMOVE), or says that it goes
//     (DBT_DEVICEREMOVEPENDING), closes the watches on that handle, keeping their registration for the answer.
//     Any program can send the question naming a handle of ours: only a notice that also names the registration
//     the system gave that watch (dbch_hdevnotify, which no other program is told) closes it;
//   - when the removal was refused (DBT_DEVICEQUERYREMOVEFAILED) or is done (DBT_DEVICEREMOVECOMPLETE), lists the
//     folders again, which watches each anew once it answers (a stick that went is waited for as at a start
//     without it). A folder whose answer does not come in kWaitMs is listed again all the same.
// This class keeps the closed watches between the question and its answer and reads the notices; UI thread.
#include <windows.h>

#include <string>
#include <vector>

#include "win/handle.h"

class removal_notices {
 public:
  static constexpr UINT kTimer = 1;  // on the watcher's window
  static constexpr DWORD kWaitMs = 60000;

  enum class step { none, close, answered };
  // What a WM_DEVICECHANGE about a handle says: close the watches of `handle` (the device is asked for, or goes),
  // or the removal was answered; none for any other notice (volumes come through the program's message window).
  struct notice {
    step what = step::none;
    HANDLE handle = nullptr;
    HDEVNOTIFY notify = nullptr;
  };
  static notice read(WPARAM event, LPARAM data);

  // Registers `window` for the notices of the device behind `handle`; empty when the system refuses.
  static win::unique_device_notify listen(HWND window, HANDLE handle);
  // Whether the volume behind `handle` can be removed at all: false for the system's own volume (the Windows
  // folder's), which is never taken out and whose watches need no notices; true for any other, and when not known.
  // It may ask the file system: called where the handle was opened (the folder's lane), never on the UI thread.
  static bool may_go(HANDLE handle);

  // A watch closed for a removal.
  struct closed {
    std::wstring folder;   // the watched folder, or for a parent's watch the deleted folder it waits for
    bool parent = false;
    HANDLE handle = nullptr;  // closed: only compared with the notices'
    win::unique_device_notify notify;
    DWORD tick = 0;
  };
  // Kept until its answer comes (or kWaitMs passed: the window's timer kTimer runs meanwhile).
  void add(HWND window, closed entry);
  // The watches a notice answers (by its registration, or by the closed handle).
  std::vector<closed> take(const notice& n);
  // On the window's timer: the watches whose answer did not come in time; the timer ends with the last one.
  std::vector<closed> take_overdue(HWND window);
  void clear(HWND window);
  size_t size() const { return closed_.size(); }
  void set_wait_ms(DWORD ms) { wait_ms_ = ms; }

 private:
  std::vector<closed> closed_;
  DWORD wait_ms_ = kWaitMs;
};
