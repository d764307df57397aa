/*
 * Answers questions about a view from its category record, fetched on each call, and finds views
 * by element id.
 */
#include "desk/box_view.h"

#include "desk/folder_box.h"
#include "xlib/xregistry.h"
#include "xlib/xwnd.h"

namespace desk {

// The element must already be owned by a shared pointer, or shared_from_this throws.
std::shared_ptr<xwnd> Ibox_view::element_ptr() { return element().shared_from_this(); }

int Ibox_view::element_id() { return element().get_id(); }

int Ibox_view::category_type() const {
  auto c = category();
  return c ? c->category_type() : 0;
}

std::uint32_t Ibox_view::box_id() const {
  auto c = category();
  return c ? c->id() : 0;
}

std::wstring Ibox_view::tag() const {
  auto c = category();
  return c ? c->category_tag() : std::wstring();
}

std::wstring Ibox_view::directory() const {
  auto c = category();
  return c ? c->directory() : std::wstring();
}

bool Ibox_view::is_folder_category() const {
  const int t = category_type();
  return t == category_data::type_folder || t == category_data::type_multi || t == category_data::type_navigation;
}

view_ptr find_view(int element_id) {
  if (element_id == 0) return nullptr;
  // An unknown id or an element of another kind reaches `of` as null.
  return folder_box::of(std::dynamic_pointer_cast<folder_view>(x_find(element_id)));
}

view_ptr parent_of(const view_ptr& v) { return v ? find_view(v->element().get_parent_id()) : nullptr; }

RECT rect_in(xwnd& e, const view_ptr& in) {
  RECT r{};
  e.get_window_rect(r, true);
  // A screen left of 150 becomes 50 when the client area of `in` starts at 100.
  if (in) in->element().screen_rect_to_client(r);
  return r;
}

}  // namespace desk
