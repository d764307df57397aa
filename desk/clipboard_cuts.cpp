#include "desk/clipboard_cuts.h"

#include <oleidl.h>

#include <optional>
#include <utility>

#include "desk/desk_util.h"
#include "items/folder_view.h"

namespace desk {

clipboard_cuts::clipboard_cuts(DWORD open_wait_ms, take_fn take, folder_lanes::thread_start start)
    : open_wait_ms_(open_wait_ms), take_(std::move(take)), jobs_(ui_jobs::at_end::drop, 0, std::move(start)) {}

void clipboard_cuts::changed() {
  if (reading_) {
    again_ = true;
    return;
  }
  read();
}

void clipboard_cuts::read() {
  reading_ = true;
  again_ = false;
  using answer = std::optional<clipboard_offer>;
  const DWORD wait = open_wait_ms_;
  const ui_jobs::ticket posted = jobs_.post<answer>(
      ui_jobs::kOneLane, [wait](const ui_jobs::stop_token&) { return read_clipboard_offer(wait); },
      [this](answer&& found) {
        reading_ = false;
        if (found) {
          offer_ = (found->paste ? kOfferPaste : 0) | (found->paste_link ? kOfferPasteLink : 0);
          if (take_) take_(found->cut);
        }
        if (again_) read();
      });
  if (posted == 0) reading_ = again_ = false;
}

void clipboard_cuts::stop() {
  jobs_.stop();
  reading_ = again_ = false;
}

}  // namespace desk
