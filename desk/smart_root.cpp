/*
 * Fills the quick box window with a single child element and keeps that child at the root's size.
 * On creation the root takes the child from the factory, or falls back to a panel that paints only
 * a background and a title. Later size messages pass the new client rectangle on to it.
 */
#include "desk/smart_root.h"

#include <string>
#include <utility>

#include "xlib/xpaint.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

// The quick box's content until its box of drive tabs exists: a translucent panel with the quick box's title in
// the caption band, painted on both back ends.
class quick_panel : public xwnd {
 public:
  static constexpr uint32_t kFill = 0xE0202428;
  static constexpr uint32_t kLine = 0x50FFFFFF;
  static constexpr uint32_t kText = 0xFFFFFFFF;
  static constexpr int kTitleInset = 12;
  static constexpr int kTitleHeight = 34;

  WIN_BEGIN_MSG_MAP(quick_panel)
    WIN_MESSAGE_HANDLER(WM_CREATE, on_create_panel)
    WIN_MESSAGE_HANDLER(WM_PAINT, on_paint)
    WIN_MESSAGE_HANDLER(XM_PAINT_D2D, on_paint)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()

 private:
  LRESULT on_create_panel(UINT, WPARAM, LPARAM, bool& handled) {
    set_buffered(false);
    set_paint_parts(XPART_CONTENT);
    handled = false;
    return 0;
  }

  LRESULT on_paint(UINT msg, WPARAM wparam, LPARAM, bool&) {
    // The message decides what wparam carries: a Direct2D target for XM_PAINT_D2D, otherwise a
    // device context. At most one of rt and dc is non-null, and with neither nothing is drawn.
    ID2D1RenderTarget* rt = msg == XM_PAINT_D2D ? reinterpret_cast<ID2D1RenderTarget*>(wparam) : nullptr;
    HDC dc = rt ? nullptr : reinterpret_cast<HDC>(wparam);
    if (!dc && !rt) return 0;
    const RECT area = get_client_size();
    x_draw_panel(dc, rt, area, kFill, kLine);
    // With a 300-wide area at 0,0 and scale() changing nothing, the title spans 12 to 288 across
    // and 0 to 34 down.
    const RECT title{area.left + scale(kTitleInset), area.top, area.right - scale(kTitleInset),
                     area.top + scale(kTitleHeight)};
    x_draw_text(dc, rt, lang_text(L"STRID_DESK_QUICK_BOX"), static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)),
                title, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS, kText);
    return 0;
  }
};

}  // namespace

SmartRoot::SmartRoot(quick_content_factory make_content) : make_content_(std::move(make_content)) {}

LRESULT SmartRoot::on_create(UINT, WPARAM, LPARAM, bool& handled) {
  set_buffered(false);
  set_paint_parts(XPART_CONTENT);
  if (make_content_) content_ = make_content_();
  // Also covers a factory that returned null, so content_ is set from here on.
  if (!content_) content_ = std::make_shared<quick_panel>();
  const RECT rc = get_client_size();
  client_rect_ = rc;
  content_->create(get_id(), rc, kContentName, WS_CHILD | WS_VISIBLE);
  handled = false;
  return 0;
}

LRESULT SmartRoot::on_size_root(UINT, WPARAM, LPARAM, bool& handled) {
  const RECT rc = get_client_size();
  // An unchanged rectangle, such as the one on_create recorded, does not reposition the content
  // again.
  if (!::EqualRect(&rc, &client_rect_)) {
    client_rect_ = rc;
    if (content_) content_->set_pos(rc, 0);
  }
  handled = false;
  return 0;
}

}  // namespace desk
