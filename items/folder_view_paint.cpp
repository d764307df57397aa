// Painting of a box view's items into their back buffers, on either back end (a GDI device context or a Direct2D
// render target): the background by state, the icon and its overlay (dimmed when cut), the title with or without
// its shadow, and the insertion mark of a drag.
#include "items/folder_view.h"

#include <gdiplus.h>

#include <functional>

#include "items/item_metrics.h"
#include "xlib/xbitmap.h"
#include "xlib/xpaint.h"
#include "xlib/xutil.h"

namespace {

// This exact value also acts as a switch. draw_item_title falls back to it when the box font has
// colour 0, and it is the one title colour that takes the drawing call with a shadow colour.
constexpr uint32_t kShadowedColor = 0xFEFEFEFE;
constexpr uint32_t kShadowColor = 0xFE1E1E1E;
// Kept as a fraction for Direct2D and the colour matrix. The GDI blend turns it back into a byte:
// 100/255 * 255 + 0.5, cut to 100.
constexpr float kDimmed = 100.f / 255.f;
constexpr UINT kListTitleFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
constexpr UINT kIconTitleFlags = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;

}  // namespace

// The background and the insertion mark are drawn in the caller's coordinates. Between them the
// origin is moved to the item's corner, so that icon and title work from (0, 0) and the item's
// picture does not depend on where the item lies.
void folder_view::draw_item(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state) {
  if (!item) return;
  draw_item_background(dc, rt, item, rc, state);
  RECT local{0, 0, rc.right - rc.left, rc.bottom - rc.top};
  POINT old{};
  D2D1_MATRIX_3X2_F old_transform{};
  if (dc) {
    ::OffsetViewportOrgEx(dc, rc.left, rc.top, &old);
  } else if (rt) {
    // The translation stands on the left of the product, so it is applied first and the target's
    // own transform after it.
    rt->GetTransform(&old_transform);
    rt->SetTransform(D2D1::Matrix3x2F::Translation(static_cast<float>(rc.left), static_cast<float>(rc.top)) *
                     old_transform);
  }
  bool renaming = rename_item() == item;
  // The name being edited must not show under the editor, so a Direct2D picture that still holds
  // the title is drawn anew without it. The flag is cleared at the end of each drawing, hence set
  // again here.
  if (renaming) item->dirty = true;
  // Shows `at` from the item's picture, drawn anew first when the item changed or the picture is too small.
  auto through_picture = [&](const RECT& at, const std::function<void(HDC, ID2D1RenderTarget*)>& draw) {
    xdc& cache = item->cache();
    if (item->dirty || cache.needs_resize(dc, rt, at)) {
      cache.begin(dc, rt, at, 255, true, 1.f);
      // One of the two targets is passed and the other is null, as the drawing methods choose
      // their back end by that. With no valid picture the drawing is skipped, but end still closes
      // what begin opened.
      if (cache.is_valid()) draw(rt ? nullptr : cache.dc(), rt ? cache.d2d() : nullptr);
      cache.end(dc, rt, at);
    } else {
      cache.blit(dc, rt, at);
    }
  };
  if (rt) {
    // Direct2D: the item's picture holds the icon (made from its source at each drawing) and the title.
    through_picture(local, [&](HDC, ID2D1RenderTarget* crt) {
      // The icon and the title go into one picture here, so a change to either redraws both.
      draw_item_icon(nullptr, crt, item, local, state, list_view());
      if (!renaming) draw_item_title(nullptr, crt, item, local, state, list_view());
    });
  } else {
    // GDI: the icon is blended straight from the picture the items share, clipped to the item as its picture
    // would be; the item's own picture holds only its title (the costly part to draw), at the title's size.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, local.left, local.top, local.right, local.bottom);
    draw_item_icon(dc, nullptr, item, local, state, list_view());
    ::RestoreDC(dc, saved);
    RECT title{};
    // An empty title area would ask for a picture without size, for instance when the cell is no
    // higher than the icon and its margins.
    if (!renaming && item_title_rect(item, local, list_view(), title) && !::IsRectEmpty(&title)) {
      const RECT at{0, 0, title.right - title.left, title.bottom - title.top};
      POINT item_origin{};
      ::OffsetViewportOrgEx(dc, title.left, title.top, &item_origin);
      through_picture(at, [&](HDC cdc, ID2D1RenderTarget*) {
        // draw_item_title works out the title area again from the item's rectangle, so that
        // rectangle is shifted to make the area land on (0, 0). With a 75 x 91 cell, a 48 icon and
        // margin 4 the title is {2, 56, 73, 91}; the shifted cell {-2, -56, 73, 35} gives {0, 0,
        // 71, 35}, which is `at`.
        RECT shifted = local;
        ::OffsetRect(&shifted, -title.left, -title.top);
        draw_item_title(cdc, nullptr, item, shifted, state, list_view());
      });
      ::SetViewportOrgEx(dc, item_origin.x, item_origin.y, nullptr);
    }
  }
  item->dirty = false;
  if (dc) {
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
  } else if (rt) {
    rt->SetTransform(old_transform);
  }
  // Drawn after the origin is restored, since it takes the caller's `rc`, and last so that it lies
  // over the item.
  if (insert_mark_item() == item) draw_insert_mark(dc, rt, item, rc, state);
}

void folder_view::draw_item_background(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc,
                                       int state) {
  if (!item || !item->app()) return;
  uint32_t fill = item_fill_color(state), frame = item_frame_color(state);
  // The top byte is the alpha: with both colours fully transparent there is nothing to draw.
  if (!(fill >> 24) && !(frame >> 24)) return;
  x_draw_panel(dc, rt, rc, fill, frame);
}

// Results of an icon request arrive in the got_ fields and are taken over here, while painting.
// Until one of the wanted size is there, the request is repeated and the icon held so far, if any,
// is still drawn.
void folder_view::draw_item_icon(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int,
                                 bool list) {
  auto e = std::dynamic_pointer_cast<ui_app>(item);
  if (!e || !e->app()) return;
  SIZE want = icon_size();
  // An icon asked for at another size is not taken over, for example after the view switched
  // between list and icons.
  bool fresh = e->requested_size.cx == want.cx && e->requested_size.cy == want.cy;
  if (rt) {
    if (e->got_wic_icon && fresh) {
      e->wic_icon = e->got_wic_icon;
    } else {
      request_icon(e, 2);
    }
  } else {
    if (e->got_icon && fresh) {
      e->icon = e->got_icon;
    } else {
      request_icon(e, 1);
    }
  }
  int side = want.cx;
  int x = 0, y = 0;
  if (list) {
    x = rc.left + e->margin;
    // Centred in the row: a 16 icon in a row 24 high starts 4 below its top.
    y = rc.top + (rc.bottom - rc.top - side) / 2;
  } else if (only_icon()) {
    x = rc.left + (rc.right - rc.left - side) / 2;
    y = rc.top + (rc.bottom - rc.top - side) / 2;
  } else {
    x = rc.left + (rc.right - rc.left - side) / 2;
    y = rc.top + e->margin;
  }
  float opacity = (e->cut || e->dimmed) ? kDimmed : 1.f;
  if (dc && e->icon && x_gdiplus_started()) {
    RECT fit;
    int w = static_cast<int>(e->icon->GetWidth()), h = static_cast<int>(e->icon->GetHeight());
    // Without a usable fit neither the icon nor its overlay is drawn on this back end.
    if (fit_image_in_square(side, w, h, fit)) {
      const int fit_w = fit.right - fit.left, fit_h = fit.bottom - fit.top;
      // A picture of its drawn size (the icons, nearly always) is blended with GDI; only a picture that has to
      // be scaled goes through GDI+.
      const bool blended = fit_w == w && fit_h == h &&
                           icon_blender_.draw(dc, e->icon, x + fit.left, y + fit.top,
                                              static_cast<BYTE>(opacity * 255.f + 0.5f));
      // Reached both for a picture that needs scaling and for one the blender refused.
      if (!blended) {
        Gdiplus::Graphics g(dc);
        g.SetPageUnit(Gdiplus::UnitPixel);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        Gdiplus::Rect dest(x + fit.left, y + fit.top, fit_w, fit_h);
        // The fourth row scales alpha alone, so dimming leaves the colours as they are.
        Gdiplus::ColorMatrix cm = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity, 0},
                                    {0, 0, 0, 0, 1}}};
        Gdiplus::ImageAttributes attrs;
        attrs.SetColorMatrix(&cm);
        g.DrawImage(e->icon.get(), dest, 0, 0, w, h, Gdiplus::UnitPixel, &attrs);
      }
      if (lnk_arrow_) {
        if (e->got_overlay) e->overlay = e->got_overlay;
        if (e->overlay) {
          int ow = static_cast<int>(e->overlay->GetWidth()), oh = static_cast<int>(e->overlay->GetHeight());
          // The overlay sits in the lower left corner of the icon's square at its own size, and
          // stays opaque on a dimmed icon.
          if (!icon_blender_.draw(dc, e->overlay, x, y + side - oh, 255)) {
            Gdiplus::Graphics g(dc);
            g.SetPageUnit(Gdiplus::UnitPixel);
            g.DrawImage(e->overlay.get(), x, y + side - oh, ow, oh);
          }
        }
      }
    }
  } else if (rt && e->wic_icon) {
    // A Direct2D bitmap belongs to the target that made it, so the item keeps the WIC source and
    // the bitmap lives for this call.
    win::com_ptr<ID2D1Bitmap> bmp;
    if (SUCCEEDED(rt->CreateBitmapFromWicBitmap(e->wic_icon.Get(), nullptr, bmp.GetAddressOf()))) {
      D2D1_SIZE_U px = bmp->GetPixelSize();
      RECT fit;
      if (fit_image_in_square(side, static_cast<int>(px.width), static_cast<int>(px.height), fit)) {
        D2D1_RECT_F dest = D2D1::RectF(static_cast<float>(x + fit.left), static_cast<float>(y + fit.top),
                                       static_cast<float>(x + fit.right), static_cast<float>(y + fit.bottom));
        rt->DrawBitmap(bmp.Get(), dest, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
      }
    }
    if (lnk_arrow_) {
      if (e->got_wic_overlay) e->wic_overlay = e->got_wic_overlay;
      win::com_ptr<ID2D1Bitmap> ov;
      if (e->wic_overlay && SUCCEEDED(rt->CreateBitmapFromWicBitmap(e->wic_overlay.Get(), nullptr, ov.GetAddressOf()))) {
        D2D1_SIZE_F s = ov->GetSize();
        rt->DrawBitmap(ov.Get(), D2D1::RectF(static_cast<float>(x), y + side - s.height, x + s.width,
                                             static_cast<float>(y + side)));
      }
    }
  }
}

// Both the size of the title's picture and the text's place in it come from here, so the two
// agree. `out` is left untouched when there is no title to show.
bool folder_view::item_title_rect(const item_ptr& item, const RECT& rc, bool list, RECT& out) const {
  if (!item || (!list && only_icon())) return false;
  const bool with_app = item->app() != nullptr;
  out = rc;
  if (list) {
    // An item without an app, such as a caption, has no icon to make room for. With a 16 icon and
    // margin 4 the title starts at 24, without an icon at 8.
    out.left += (with_app ? icon_size().cx : 0) + 2 * item->margin;
  } else {
    out.top += (with_app ? icon_size().cy : 0) + 2 * item->margin;
    out.left += item->margin / 2;
    out.right -= item->margin / 2;
  }
  return true;
}

void folder_view::draw_item_title(HDC dc, ID2D1RenderTarget* rt, const item_ptr& item, const RECT& rc, int state,
                                  bool list) {
  if (!item) return;
  // Fills in a missing title before the text is drawn.
  if (item->title.empty()) update_item_label(item, false);
  RECT t{};
  if (!item_title_rect(item, rc, list, t)) return;
  bool with_app = item->app() != nullptr;
  HFONT font = with_app && (state == 1 || state == 3) ? hot_font_.get() : font_.get();
  uint32_t color = box_font_.color ? box_font_.color : kShadowedColor;
  UINT flags = list ? kListTitleFlags : kIconTitleFlags;
  uint32_t text_color = argb_swap_rb(color);
  if (color == kShadowedColor) {
    x_draw_text(dc, rt, item->title, font, t, flags, text_color, argb_swap_rb(kShadowColor), box_font_.shadow,
                box_font_.shadow);
  } else {
    x_draw_text(dc, rt, item->title, font, t, flags, text_color);
  }
}

void folder_view::draw_insert_mark(HDC dc, ID2D1RenderTarget* rt, const item_ptr&, const RECT& rc, int) {
  // The same eight points are filled either way; `bar` selects the shape for lists and for
  // arrangement 4.
  bool bar = list_view() || arrange_type() == 4;
  auto pts = insert_mark_points(rc, scale(2), bar);
  D2D1_POINT_2F p[8];
  for (int i = 0; i < 8; ++i) p[i] = D2D1_POINT_2F{pts[i].x, pts[i].y};
  x_fill_polygon(dc, rt, p, 8, 0xFFFFFFFFu);
}
