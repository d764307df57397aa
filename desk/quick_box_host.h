#pragma once
// quick_box_host: the desktop container's hold on the quick box window. It makes the window when asked (hidden,
// or shown centred), hands messages on to it while it exists, and destroys it with the container or when the
// user switches the quick box off. The window may also go by itself (closed from its own menu): every call checks
// that it is still there.
#include <windows.h>

#include <json/json.h>

#include <functional>

namespace desk {

class quick_box_host {
 public:
  // Makes the quick box window in a mode (private_messages.h: hidden, or shown centred); null when it could not.
  using make_fn = std::function<HWND(int mode)>;

  explicit quick_box_host(make_fn make) : make_(std::move(make)) {}
  ~quick_box_host() { close(); }
  quick_box_host(const quick_box_host&) = delete;
  quick_box_host& operator=(const quick_box_host&) = delete;

  // The window; null when there is none.
  HWND window() const;
  // Makes the window unless it exists; false when it could not be made (the next request tries again).
  bool open(int mode);
  // Destroys the window. `heir`: the windows the quick box owns (a settings window opened from its menu) stay
  // open, owned by the heir from now on.
  void close(HWND heir = nullptr);

  // Each does nothing without a window. `send_pointer` sends an address as this thread's own send; `post` posts
  // as the program's own (win::post_own), so the quick box takes it where it takes no other program's.
  LRESULT send(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  void post(UINT msg, WPARAM wparam, LPARAM lparam) const;
  void send_pointer(UINT msg, WPARAM wparam, const void* pointer) const;
  void send_document(UINT msg, WPARAM wparam, Json::Value& doc) const { send_pointer(msg, wparam, &doc); }

 private:
  make_fn make_;
  HWND window_ = nullptr;
};

}  // namespace desk
