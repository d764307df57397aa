/*
 * Shows the items of one category record as icon-and-label cells in rows or columns, and turns
 * clicks on them into messages to a container. The entries_ vector is the shared state: an entry's
 * index is its slot, and cell geometry, hit testing and painting all work from that index. Edits
 * change the vector and invalidate the content, leaving the drawing to on_paint. Painting asks the
 * container for a picture the first time an entry comes into view, and a later set_app_icon call
 * can replace what is drawn. Writing to JSON first copies the element's current place and state
 * into the category record.
 */
#include "desk/plain_view.h"

#include <gdiplus.h>

#include <algorithm>

#include "desk/private_messages.h"
#include "xlib/xregistry.h"

namespace desk {

namespace {

void ensure_gdiplus() {
  // The initializer of a function-local static runs once, so painting and draw_picture can both
  // call this without starting GDI+ twice.
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;  // kept for the process
  }();
  (void)started;
}

Gdiplus::Color argb(std::uint32_t c) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(c)); }

}  // namespace

plain_view::~plain_view() = default;

void plain_view::child_views(view_list& out) {
  out.clear();
  for (int id : children()) {
    // An id that find_view cannot resolve to a box view is skipped, so the result may be shorter
    // than children().
    if (view_ptr v = find_view(id)) out.push_back(v);
  }
}

int plain_view::icon_edge() const {
  const SIZE s = category_ ? category_->icon_size() : SIZE{48, 48};
  // Only the width of the stored size counts. The limits of 16 and 256 apply before scaling, so a
  // stored width of 300 becomes scale(256).
  return scale(std::max<int>(16, std::min<int>(256, s.cx)));
}

SIZE plain_view::cell_size() const {
  const int edge = icon_edge();
  // The minimum width leaves room for a label under small icons. With a scale of 1, an edge of 48
  // gives a cell of 76 by 92, and an edge of 96 gives 104 by 140.
  return SIZE{std::max(scale(76), edge + scale(8)), edge + scale(44)};
}

bool plain_view::vertical() const {
  // Without a category the fallback 3 selects rows, as does every value other than 2 and 4.
  const std::uint32_t a = category_ ? category_->arrange_type() : 3;
  return a == 2 || a == 4;
}

int plain_view::per_line() const {
  const RECT c = get_client_size();
  const SIZE cell = cell_size();
  const int n = vertical() ? (c.bottom - c.top) / cell.cy : (c.right - c.left) / cell.cx;
  // A client area smaller than one cell would give 0, and slot_rect and update_extent both divide
  // by this result.
  return std::max(1, n);
}

RECT plain_view::slot_rect(int slot) const {
  const SIZE cell = cell_size();
  const int n = per_line();
  const int line = slot / n;
  const int at = slot % n;
  RECT r{};
  if (vertical()) {
    // The scroll offset moves only the axis along which lines are added: x for columns, y for
    // rows.
    r.left = line * cell.cx - content_offset();
    r.top = at * cell.cy;
  } else {
    r.left = at * cell.cx;
    r.top = line * cell.cy - content_offset();
  }
  r.right = r.left + cell.cx;
  r.bottom = r.top + cell.cy;
  return r;
}

int plain_view::slot_at(POINT p) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    RECT r = slot_rect(static_cast<int>(i));
    // PtInRect leaves out the right and bottom edges, so a point on the border of two cells
    // belongs to just one of them. The scroll offset is already in the rectangle, so p must be in
    // client coordinates.
    if (::PtInRect(&r, p)) return static_cast<int>(i);
  }
  return -1;
}

plain_view::entry* plain_view::find_entry(const app_data* item) {
  for (entry& e : entries_) {
    // The pointer goes into the vector's storage, so it must not be kept across an insert or erase
    // on entries_.
    if (e.item.get() == item) return &e;
  }
  return nullptr;
}

// Slots have no gaps, so the free one is always just past the last entry.
int plain_view::free_slot() const { return static_cast<int>(entries_.size()); }

void plain_view::place(const std::shared_ptr<app_data>& item, int slot) {
  entry e;
  e.item = item;
  // A slot past the end becomes an append: slot 10 in a view of three entries turns into 3.
  // Without the clamp, the insert iterator below could lie outside the vector.
  slot = std::clamp(slot, 0, static_cast<int>(entries_.size()));
  entries_.insert(entries_.begin() + slot, std::move(e));
  // The insert shifts every later entry by one, so all positions are written again to match the
  // indexes. Inserting X at 1 into A, B, C gives A 0, X 1, B 2, C 3.
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].item->set_position(static_cast<int>(i));
  item->set_in_view(true);
  if (category_) item->set_category_id(category_->id());
  update_extent();
  invalidate(nullptr, XPART_CONTENT);
}

bool plain_view::add_app(const std::shared_ptr<app_data>& item) {
  if (!item || !category_) return false;
  const auto& apps = category_->apps();
  // The category is searched first so that adding the same item again does not list it twice.
  if (std::find(apps.begin(), apps.end(), item) == apps.end()) category_->add_app(item);
  item->set_category_id(category_->id());
  // A hidden item has joined the category by now, so false here means that it is not displayed,
  // not that nothing changed.
  if (!item->is_shown()) return false;
  // One queued placement is used up per shown item, even when the item already has an entry.
  take_drop_placement(nullptr, true);
  if (!find_entry(item.get())) place(item, free_slot());
  // sorted_ is set by a sorting relayout() and reset by clear_sorted(), so a new item is sorted in
  // only while that order still holds.
  if (sorted_ && category_->sort_type() != 0) relayout(true);
  return true;
}

// Unlike add_app, this leaves the category's own list alone and tries to restore the item's stored
// position. A negative position means append, and one past the end is clamped and overwritten by
// place(): 5 in a view of two entries becomes 2.
void plain_view::add_app_item(const std::shared_ptr<app_data>& item) {
  if (!item || find_entry(item.get()) || !item->is_shown()) return;
  const int stored = item->position();
  place(item, stored >= 0 ? stored : free_slot());
}

void plain_view::remove_app(const std::shared_ptr<app_data>& item) {
  if (!item) return;
  if (category_) category_->remove_app(item);
  // The item may belong to the category without having an entry, so not finding it here is normal.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.item == item; });
  if (it != entries_.end()) entries_.erase(it);
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].item->set_position(static_cast<int>(i));
  item->set_in_view(false);
  update_extent();
  invalidate(nullptr, XPART_CONTENT);
}

void plain_view::update_app(const std::shared_ptr<app_data>& item) {
  if (!item) return;
  // The refresh comes first because the branches below compare is_shown() with whether an entry
  // exists.
  item->refresh();
  entry* e = find_entry(item.get());
  if (item->is_shown() && !e) {
    place(item, item->position() >= 0 ? item->position() : free_slot());
  } else if (!item->is_shown() && e) {
    entries_.erase(entries_.begin() + (e - entries_.data()));
    item->set_in_view(false);
    update_extent();
  } else if (e) {
    // The old picture stays on screen while the next paint asks the container for a new one.
    e->requested = false;
  }
  invalidate(nullptr, XPART_CONTENT);
}

void plain_view::rename_app(const std::shared_ptr<app_data>& item, const std::wstring& new_path) {
  if (!item) return;
  item->set_path(new_path);
  item->set_name(L"");
  if (entry* e = find_entry(item.get())) {
    // The picture belongs to the old path, so it is dropped at once. Until another arrives,
    // on_paint fills a plain square and sends a request with the new path.
    e->icon.reset();
    e->requested = false;
  }
  invalidate(nullptr, XPART_CONTENT);
}

void plain_view::set_app_icon(const std::shared_ptr<app_data>& item, const icon_request& icons) {
  entry* e = item ? find_entry(item.get()) : nullptr;
  // A reply without an icon leaves the current picture in place, and a reply for an item that has
  // no entry is ignored.
  if (!e || !icons.icon) return;
  e->icon = icons.icon;
  invalidate(nullptr, XPART_CONTENT);
}

void plain_view::begin_rename_app(const std::shared_ptr<app_data>&) {
  // In-place renaming belongs to the item grid of the full box view; this view only shows the item.
}

void plain_view::set_cut(int slot, bool cut) {
  if (slot < 0 || slot >= static_cast<int>(entries_.size())) return;
  entries_[slot].cut = cut;
  invalidate(nullptr, XPART_CONTENT);
}

bool plain_view::is_cut(int slot) const {
  return slot >= 0 && slot < static_cast<int>(entries_.size()) && entries_[slot].cut;
}

std::shared_ptr<app_data> plain_view::item_at_slot(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[slot].item;
}

int plain_view::take_drop_placement(POINT* point, bool remove) {
  // The point is set to (-1, -1) on every call, even when a placement is returned.
  if (point) *point = POINT{-1, -1};
  if (drop_placements_.empty()) return 0;
  const int kind = drop_placements_.front();
  // With remove false this only peeks, so the next call sees the same kind. The queue is first in,
  // first out, and 0 is returned when it is empty.
  if (remove) drop_placements_.pop_front();
  return kind;
}

void plain_view::add_drop_placements(int kind, int count) {
  for (int i = 0; i < count; ++i) drop_placements_.push_back(kind);
}

void plain_view::relayout(bool resort) {
  if (resort && category_ && category_->sort_type() != 0) {
    const int type = category_->sort_type();
    // A stable sort keeps items that compare equal in their present order, so repeated sorting
    // does not shuffle them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [type](const entry& a, const entry& b) { return item_sorts_before(type, *a.item, *b.item); });
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].item->set_position(static_cast<int>(i));
    sorted_ = true;
  }
  update_extent();
  invalidate(nullptr, XPART_CONTENT);
}

void plain_view::select_none_and_home() { invalidate(nullptr, XPART_CONTENT); }

void plain_view::update_extent() {
  if (!has_caption()) return;  // desktop views do not scroll
  const SIZE cell = cell_size();
  const int n = per_line();
  // Rounds up so that a partly filled last line can still be scrolled to: 10 entries at 4 per line
  // give 13 / 4 = 3 lines, and an empty view gives 0.
  const int lines = (static_cast<int>(entries_.size()) + n - 1) / n;
  set_content_extent(lines * (vertical() ? cell.cx : cell.cy));
}

// Finds a place for a new child box, keeping the size given in rc or using a default for a width
// or height that is not positive. The search starts at the top right, goes down each column, then
// steps left, and takes the first place that overlaps no visible child.
void plain_view::fit_child_rect(RECT& rc) {
  const int w = rc.right - rc.left > 0 ? rc.right - rc.left : scale(270);
  const int h = rc.bottom - rc.top > 0 ? rc.bottom - rc.top : scale(320);
  const RECT client = get_client_size();
  const int inset = scale(5);
  std::vector<RECT> taken;
  for (int id : children()) {
    auto child = x_find(id);
    RECT r{};
    // Window rectangles are in screen coordinates while the candidates are in client ones, so a
    // child counts as taken only after a successful conversion.
    if (child && child->is_visible() && child->get_window_rect(r, true) && screen_rect_to_client(r)) {
      taken.push_back(r);
    }
  }
  for (int x = client.right - inset - w; x >= client.left; x -= scale(10)) {
    for (int y = client.top + inset; y + h <= client.bottom; y += scale(10)) {
      RECT c{x, y, x + w, y + h};
      RECT i{};
      bool free = true;
      for (const RECT& t : taken) {
        // Rectangles that merely touch do not intersect, so boxes may sit edge to edge.
        if (::IntersectRect(&i, &t, &c)) {
          free = false;
          break;
        }
      }
      if (free) {
        rc = c;
        return;
      }
    }
  }
  // Reached when no place is free or the client area is too small for the box. The top right
  // corner is used even if that covers another child.
  rc = RECT{client.right - inset - w, client.top + inset, client.right - inset, client.top + inset + h};
}

void plain_view::sync_category() {
  if (!category_ || !is_registered()) return;
  category_->set_rect(rect_in_parent());
  category_->set_expand(is_expanded());
  category_->set_factor(static_cast<std::uint32_t>(get_dpi()));
  // An empty title does not erase the stored name, and a desktop record keeps its own name
  // whatever the element is called.
  if (!get_name().empty() && category_->category_type() != category_data::type_desktop) {
    category_->set_name(get_name().c_str());
  }
}

bool plain_view::to_json(Json::Value& value, int, int) {
  sync_category();
  return write_view_tree(*this, value);
}

bool plain_view::from_json(const Json::Value& value, int arg1, int arg2) {
  // shared_from_this() needs the view to be owned by a shared_ptr already, so this cannot run from
  // a constructor.
  return read_view_tree(std::dynamic_pointer_cast<Ibox_view>(shared_from_this()), value, arg1, arg2);
}

LRESULT plain_view::on_view_size(UINT, WPARAM, LPARAM, bool& handled) {
  // The number of slots per line depends on the client size, so the line count must be worked out
  // again.
  update_extent();
  invalidate(nullptr, XPART_CONTENT);
  handled = false;  // the box lays out its parts too
  return 0;
}

LRESULT plain_view::on_first_paint(UINT, WPARAM, LPARAM, bool& handled) {
  if (category_ && category_->category_type() == category_data::type_folder) {
    x_send_message(container_id_, kMsgEnumFolderBox, static_cast<WPARAM>(get_id()), 0);
  }
  handled = false;
  return 0;
}

LRESULT plain_view::on_paint(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  const RECT* dirty = reinterpret_cast<const RECT*>(lparam);
  if (!dc) return 0;
  ensure_gdiplus();
  Gdiplus::Graphics g(dc);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  const int edge = icon_edge();
  Gdiplus::Font font(L"Segoe UI", static_cast<Gdiplus::REAL>(scale(9)), Gdiplus::FontStyleRegular,
                     Gdiplus::UnitPoint);
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  Gdiplus::SolidBrush text(Gdiplus::Color(255, 255, 255, 255));
  Gdiplus::SolidBrush shadow(Gdiplus::Color(160, 0, 0, 0));
  Gdiplus::SolidBrush placeholder(Gdiplus::Color(90, 255, 255, 255));
  for (size_t i = 0; i < entries_.size(); ++i) {
    entry& e = entries_[i];
    const RECT cell = slot_rect(static_cast<int>(i));
    RECT inter{};
    // Entries outside the dirty rectangle are skipped before the icon request, so scrolled-off
    // items cost nothing until they come into view. A null dirty rectangle paints every entry.
    if (dirty && !::IntersectRect(&inter, &cell, dirty)) continue;
    if (!e.requested) {
      // The first paint of an item asks for its picture.
      e.requested = true;
      icon_request request;
      request.path = e.item->path();
      request.icon_size = edge;
      request.overlay_size = edge;
      request.icon_only = true;
      request.final_icon_only = true;
      x_send_message(container_id_, kMsgIconRequest, 0, reinterpret_cast<LPARAM>(&request));
      // The placeholder fills in only when there is no picture, so an icon set during the send, or
      // an older one, is kept.
      if (!e.icon && request.placeholder) e.icon = request.placeholder;
    }
    const int x = cell.left + (cell.right - cell.left - edge) / 2;
    const int y = cell.top + scale(4);
    if (e.icon) {
      draw_picture(dc, *e.icon, RECT{x, y, x + edge, y + edge}, e.cut);
      if (!e.painted_icon && e.icon != nullptr) {
        e.painted_icon = true;
        ++icons_painted_;
      }
    } else {
      g.FillRectangle(&placeholder, x, y, edge, edge);
    }
    const wchar_t* label = e.item->display_name();
    Gdiplus::RectF box(static_cast<Gdiplus::REAL>(cell.left + scale(2)),
                       static_cast<Gdiplus::REAL>(y + edge + scale(2)),
                       static_cast<Gdiplus::REAL>(cell.right - cell.left - scale(4)),
                       static_cast<Gdiplus::REAL>(cell.bottom - y - edge - scale(2)));
    Gdiplus::RectF box_shadow = box;
    box_shadow.Offset(1, 1);
    // The shadow goes first, one pixel down and right, so that the white label lies on top and
    // stays readable on light backgrounds.
    g.DrawString(label, -1, &font, box_shadow, &format, &shadow);
    g.DrawString(label, -1, &font, box, &format, &text);
  }
  return 0;
}

void plain_view::draw_picture(HDC dc, Gdiplus::Bitmap& picture, const RECT& dest, bool cut) {
  ensure_gdiplus();
  Gdiplus::Graphics g(dc);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  Gdiplus::ImageAttributes faded;
  // The 0.5 in the fourth row scales alpha and leaves the colours alone: opaque 0xFF20A040 lands
  // on a cleared surface as about 0x80105020, premultiplied.
  Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.5f, 0}, {0, 0, 0, 0, 1}}};
  if (cut) faded.SetColorMatrix(&m);
  g.DrawImage(&picture, Gdiplus::Rect(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top), 0, 0,
              static_cast<INT>(picture.GetWidth()), static_cast<INT>(picture.GetHeight()), Gdiplus::UnitPixel,
              cut ? &faded : nullptr);
}

LRESULT plain_view::on_double_click(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  const POINT p = x_unpack_point(lparam);
  const int slot = slot_at(p);
  if (slot < 0) {
    if (is_desktop_view()) x_send_message(container_id_, kMsgToggleBoxes, 0, 0);
    return 0;
  }
  // This copy keeps the item alive through the send even if the handler removes its entry. Its
  // address is only good until the send returns.
  std::shared_ptr<app_data> item = entries_[slot].item;
  // Holding Ctrl sends 0 in place of this view's id.
  const WPARAM box = (wparam & MK_CONTROL) ? 0 : static_cast<WPARAM>(get_id());
  x_send_message(container_id_, kMsgOpenItem, box, reinterpret_cast<LPARAM>(&item));
  return 0;
}

LRESULT plain_view::on_button_down(UINT, WPARAM, LPARAM, bool& handled) {
  set_focus();
  handled = false;
  return 0;
}

LRESULT plain_view::on_display_change(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  if (wparam && lparam && has_caption()) {
    // Both parameters are addresses of doubles, the x ratio and the y ratio. With rx 1.5, edges at
    // 100 and 300 move to 150 and 450, so the box grows along with its distance from the origin.
    const double rx = *reinterpret_cast<const double*>(wparam);
    const double ry = *reinterpret_cast<const double*>(lparam);
    RECT r = rect_in_parent();
    r.left = static_cast<LONG>(r.left * rx);
    r.right = static_cast<LONG>(r.right * rx);
    r.top = static_cast<LONG>(r.top * ry);
    r.bottom = static_cast<LONG>(r.bottom * ry);
    set_pos(r, 0);
  }
  return 0;
}

LRESULT plain_view::on_cut_mark(UINT, WPARAM wparam, LPARAM lparam, bool&) {
  // wParam is the slot and a non-zero lParam sets the mark. set_cut ignores a slot that is out of
  // range.
  set_cut(static_cast<int>(wparam), lparam != 0);
  return 0;
}

}  // namespace desk
