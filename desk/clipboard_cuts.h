#pragma once
// clipboard_cuts: the files cut to the clipboard and what it offers a paste into a box, read off the UI thread.
// Reading the clipboard's "Preferred DropEffect" and CF_HDROP can wait for another program: a format it renders only
// when asked is asked of its owner, and an owner that hangs holds the reader. A clipboard change is read on a lane of
// its own (ui_jobs), and what was read comes back to the UI thread; one read at a time, so an owner that never
// answers holds one thread, and the changes that come meanwhile are read once after it. The boxes' menus offer
// Paste and Paste shortcut by the last read (offer()), never by a read of their own.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "items/folder_lanes.h"
#include "items/ui_jobs.h"

namespace desk {

class clipboard_cuts {
 public:
  // UI thread: the files now cut (empty: none), whenever a read answered. A clipboard that another program held
  // open for all of `open_wait_ms` says nothing, and `take` is not called for it.
  using take_fn = std::function<void(const std::vector<std::wstring>& cut)>;
  clipboard_cuts(DWORD open_wait_ms, take_fn take, folder_lanes::thread_start start = nullptr);
  clipboard_cuts(const clipboard_cuts&) = delete;
  clipboard_cuts& operator=(const clipboard_cuts&) = delete;

  // UI thread: the clipboard changed. Returns at once; a lane that cannot get a thread leaves the marks as they are.
  void changed();
  // A read is under way or to come.
  bool reading() const { return reading_; }
  // What the clipboard offered a box at the last read that answered (XM_CLIPBOARD_OFFER's bits, kOfferPaste and
  // kOfferPasteLink); nothing before the first.
  LRESULT offer() const { return offer_; }
  // UI thread: no answer is taken afterwards.
  void stop();

 private:
  void read();

  const DWORD open_wait_ms_;
  take_fn take_;
  bool reading_ = false;
  bool again_ = false;  // the clipboard changed while a read was under way
  LRESULT offer_ = 0;
  ui_jobs jobs_;
};

}  // namespace desk
