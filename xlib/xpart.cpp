/*
 * Carries requests from frame parts to their box through the element API, looking the box up by id
 * on each call, so no pointer to the box is kept between calls. A caller of x_part_owner gets the
 * installed owner, or the built-in one while none is installed.
 */
#include "xlib/xpart.h"

#include <memory>

#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace {

class element_owner : public Ixpart_owner {
 public:
  void invalidate_frame(int owner, const RECT& rc) override { x_invalidate(owner, &rc, XPART_FRAME); }
  LRESULT send(int owner, UINT msg, WPARAM wparam, LPARAM lparam) override {
    return x_send_message(owner, msg, wparam, lparam);
  }
  bool post(int owner, UINT msg, WPARAM wparam, LPARAM lparam) override {
    return x_post_message(owner, msg, wparam, lparam) != FALSE;
  }
  void set_tooltip(int owner, const std::wstring& text) override {
    if (auto e = x_find(owner)) e->set_tooltip_text(text);
  }
  POINT outer_to_screen(int owner, POINT outer) override {
    POINT pt = outer;
    // A dead id gives the point back unconverted, so the result alone does not show the failure.
    if (auto e = x_find(owner)) {
      e->nc_to_client(pt);
      e->client_to_screen(pt);
    }
    return pt;
  }
  bool is_live(int owner) override { return x_is_window(owner); }
  HWND host(int owner) override {
    auto e = x_find(owner);
    return e ? e->get_host() : nullptr;
  }
};

Ixpart_owner* installed = nullptr;

}  // namespace

Ixpart_owner& x_part_owner() {
  // Built on first use and kept until the process ends. An installed owner is held by plain
  // pointer, so it must be taken out before its object dies.
  static element_owner fallback;
  return installed ? *installed : fallback;
}

void x_set_part_owner(Ixpart_owner* owner) { installed = owner; }
