/*
 * Reads the clipboard and a monitor's scale, moves windows to a new owner, and sends messages to
 * other programs' windows under a time limit. Clipboard blocks are copied while the clipboard is
 * open and interpreted by checked readers. clipboard_viewer_link sends through send_to_next_viewer
 * and holds a flag meanwhile, which is how it notices a message that has gone round a loop.
 */
#include "desk/desk_util.h"

#include <oleidl.h>

#include "items/drop_blocks.h"
#include "items/item_drag.h"
#include "items/shell_helpers.h"
#include "win/clipboard.h"
#include "win/monitor_dpi.h"
#include "xlib/xutil.h"

namespace desk {

std::optional<clipboard_offer> read_clipboard_offer(DWORD open_wait_ms) {
  clipboard_offer offer;
  offer.paste = clipboard_has_drop_format();
  const UINT effect_format = preferred_drop_effect_format();
  // Without an effect there can be neither a link nor a cut, so the clipboard need not be opened
  // and a busy one does no harm.
  if (!::IsClipboardFormatAvailable(effect_format)) return offer;
  if (!win::open_clipboard_waiting(nullptr, open_wait_ms)) return std::nullopt;
  // Any program can put any bytes on the clipboard: the checked readers believe only well-formed blocks.
  const std::vector<BYTE> effect_block = copy_global(::GetClipboardData(effect_format));
  DWORD effect = 0;
  const bool effect_read = read_block_dword(effect_block.data(), effect_block.size(), effect);
  std::vector<BYTE> drop;
  // The file list is fetched only for a cut. Copy and link together (1 | 4 = 5) lack the move bit
  // (2), so paste_link is set and `cut` stays empty.
  if (effect_read && (effect & DROPEFFECT_MOVE) && ::IsClipboardFormatAvailable(CF_HDROP)) {
    drop = copy_global(::GetClipboardData(CF_HDROP));
  }
  ::CloseClipboard();
  offer.paste_link = effect_read && (effect & DROPEFFECT_LINK) != 0;
  std::vector<std::wstring> names;
  if (!drop.empty() && read_hdrop(drop.data(), drop.size(), names)) offer.cut = std::move(names);
  return offer;
}

// MulDiv rounds to the nearest percent: 144 dpi gives 150, and 110 dpi gives 115 (114.58).
int monitor_scale_percent(HMONITOR monitor) {
  UINT dx = 0;
  if (win::monitor_dpi(monitor, dx) && dx > 0) {
    return ::MulDiv(static_cast<int>(dx), 100, 96);
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return ::MulDiv(dpi > 0 ? dpi : 96, 100, 96);
}

// SMTO_BLOCK keeps this thread from handling incoming sent messages while it waits. `result` is
// written even after a timeout, so test the return value first; an answer of 0 still counts as
// answered.
bool send_to_shell(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout_ms, DWORD_PTR* result) {
  DWORD_PTR r = 0;
  if (!window) return false;
  const LRESULT ok = ::SendMessageTimeoutW(window, msg, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_BLOCK, timeout_ms, &r);
  if (result) *result = r;
  return ok != 0;
}

bool send_to_next_viewer(HWND next, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout_ms) {
  if (!next || !::IsWindow(next)) return false;
  DWORD_PTR r = 0;
  // No SMTO_BLOCK here: the thread still takes sent messages while waiting, so a looped chain
  // message can come back and meet the raised flag.
  return ::SendMessageTimeoutW(next, msg, wparam, lparam, SMTO_ABORTIFHUNG, timeout_ms, &r) != 0;
}

namespace {

// Marks a handler as passing a message on for as long as it lives.
class passing_guard {
 public:
  // first_ takes the old value before the body raises the flag. A nested guard therefore is not
  // first, and its end leaves the flag up for the outer one.
  explicit passing_guard(bool& passing) : passing_(passing), first_(!passing) { passing_ = true; }
  ~passing_guard() {
    if (first_) passing_ = false;
  }
  passing_guard(const passing_guard&) = delete;
  passing_guard& operator=(const passing_guard&) = delete;
  bool first() const { return first_; }

 private:
  bool& passing_;
  bool first_;
};

}  // namespace

bool clipboard_viewer_link::draw(HWND next, UINT msg, WPARAM wparam, LPARAM lparam) {
  passing_guard guard(passing_);
  if (!guard.first()) return false;
  send_to_next_viewer(next, msg, wparam, lparam);
  return true;
}

HWND clipboard_viewer_link::change(HWND self, HWND next, UINT msg, WPARAM wparam, LPARAM lparam) {
  const HWND removed = reinterpret_cast<HWND>(wparam);
  const HWND follower = reinterpret_cast<HWND>(lparam);
  passing_guard guard(passing_);
  // These refusals precede the comparison with `next`, or a message naming this window as follower
  // could make it its own next viewer.
  if (!guard.first() || !removed || follower == self) return next;
  // If `next` is B and B leaves with C behind it, C is the answer and nothing is sent; if D
  // leaves, B is told and stays next.
  if (removed == next) return follower;
  send_to_next_viewer(next, msg, wparam, lparam);
  return next;
}

// Sees only windows of the calling thread, so it must run on the thread that created them.
int hand_over_owned_windows(HWND from, HWND to) {
  struct hand_over {
    HWND from;
    HWND to;
    int count;
  } job{from, to, 0};
  if (!from) return 0;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND w, LPARAM param) -> BOOL {
        auto* j = reinterpret_cast<hand_over*>(param);
        // `to` may itself be owned by `from`; it is left out because it would become its own
        // owner.
        if (w != j->to && ::GetWindow(w, GW_OWNER) == j->from) {
          ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(j->to));
          ++j->count;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&job));
  return job.count;
}

}  // namespace desk
