#pragma once
// Test aid for the quick box window: a content element that records the private messages and clipboard notices
// the window hands it (give SmartBox::create a factory that returns it).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "desk/private_messages.h"
#include "desk/smart_box.h"
#include "desk/smart_container.h"
#include "testing/pump.h"
#include "xlib/xwnd.h"

namespace desk_test {

// A content element that records the private messages and clipboard notices it is handed.
class recording_content : public xwnd {
 public:
  struct call {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const call&) const = default;
  };
  std::vector<call> seen;

  WIN_BEGIN_MSG_MAP(recording_content)
    WIN_MESSAGE_RANGE_HANDLER(3024, 3095, on_message)
    WIN_MESSAGE_HANDLER(desk::kMsgCutMarks, on_message)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

 private:
  LRESULT on_message(UINT msg, WPARAM wparam, LPARAM lparam, bool&) {
    seen.push_back({msg, wparam, lparam});
    return 0;
  }
};

// The quick box window as the program makes it at start (hidden), its content reading "quick.cache" of a cache
// folder (read on its lane: made once the read answered), without jobs and without drives; destroyed with this
// object. content() is null when it was not made.
class quick_box_window {
 public:
  explicit quick_box_window(const std::wstring& cache_folder) {
    desk::quick_env env;
    env.cache_folder = cache_folder;
    env.run_jobs = false;
    env.drives.list = [](std::vector<std::wstring>&) { return false; };
    hwnd_ = desk::SmartBox::create(static_cast<int>(desk::kQuickCreateHidden), desk::smart_container_factory(env));
    auto* box = hwnd_ ? desk::SmartBox::from_hwnd(hwnd_) : nullptr;
    content_ = box ? std::dynamic_pointer_cast<desk::SmartContainer>(box->root_element()->content()) : nullptr;
    if (content_) test_support::pump_until([this] { return !content_->start_looks_pending(); });
  }
  ~quick_box_window() {
    content_.reset();
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }
  quick_box_window(const quick_box_window&) = delete;
  quick_box_window& operator=(const quick_box_window&) = delete;
  desk::SmartContainer* content() const { return content_.get(); }

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<desk::SmartContainer> content_;
};

}  // namespace desk_test
