#pragma once
// Test aid for the quick box window: a content element that records the private messages and clipboard notices
// the window hands it (give SmartBox::create a factory that returns it).
#include <windows.h>

#include <vector>

#include "desk/private_messages.h"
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

}  // namespace desk_test
