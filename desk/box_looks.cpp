/*
 * Reads the looks of the desktop's views into maps keyed by box id, and writes an edited look back
 * to the views it reaches. Reading first resolves the theme settings into defaults, then builds
 * one entry per view; entries go in with emplace, so one already in the map stays. Writing ends in
 * the free apply functions, which test the mask field by field and put each value both in the
 * view's category record and on the live view or element. A look with id 0 goes to the whole set
 * of views its path covers.
 */
#include "desk/box_looks.h"

#include <functional>

#include "desk/box_look.h"
#include "desk/view_registry.h"
#include "items/folder_view.h"
#include "items/category_data.h"
#include "xlib/xbox.h"
#include "xlib/xregistry.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

::font_info to_element_font(const frame::font_info& f) { return ::font_info{f.face, f.size, f.color, f.shadow}; }

// An empty face marks the element's font as unset, and then the fallback is taken whole: a size or
// colour beside an empty face is dropped.
frame::font_info from_element_font(const ::font_info& f, const frame::font_info& fallback) {
  if (f.face.empty()) return fallback;
  return frame::font_info{f.face, f.size, f.color, f.shadow};
}

std::wstring all_boxes_name() { return lang_text(L"STRID_DESK_ALL_BOX"); }


// True only for a direct child of a desktop. A tab has its box as parent and fails, as does an
// element whose parent id finds no view.
bool stands_on_desktop(xwnd& e) {
  view_ptr parent = find_view(e.get_parent_id());
  return parent && parent->is_desktop_view();
}

}  // namespace

resolved_look theme_defaults(const theme_values& theme) {
  resolved_look look = resolve_look(category_data(), theme);
  look.bk_image = theme.bk_image;
  return look;
}

// ---------------------------------------------------------------------------------------------------------------
// Box looks

void box_looks::fill_box_themes(frame::box_theme_map& out) const {
  const theme_values theme = theme_values::from_settings();
  const resolved_look d = theme_defaults(theme);
  if (quick_) {
    for (const view_ptr& root : views_.top_views()) {
      frame::box_theme t = box_theme_entry(root, d);
      // A zero mask names no field, so a quick entry sent back unedited writes nothing.
      t.mask = 0;
      t.group = frame::kLookGroupQuick;
      out.emplace(t.id, t);
    }
    return;
  }
  frame::box_theme all;
  all.id = 0;
  all.box_color = d.color;
  all.border_color = d.border_color;
  all.tab_position = d.tab_type;
  all.title_position = d.title_type;
  all.corner = d.corner;
  all.show_caption = d.show_caption;
  all.name = all_boxes_name();
  all.bk_image = d.bk_image;
  all.tab_font = d.tab_font;
  all.title_font = d.title_font;
  all.group = frame::kLookGroupAll;
  out.emplace(0, all);
  for (const view_ptr& desktop : views_.top_views()) {
    view_list boxes;
    desktop->child_views(boxes);
    for (const view_ptr& v : boxes) {
      frame::box_theme t = box_theme_entry(v, d);
      t.group = frame::kLookGroupDesktop;
      out.emplace(t.id, t);
    }
  }
}

// Takes the values from the live element rather than the category record. An element that is not
// an xbox has no picture of its own, so its entry gets the default one.
frame::box_theme box_theme_entry(const view_ptr& v, const resolved_look& d) {
  xwnd& e = v->element();
  auto* box = dynamic_cast<xbox*>(&e);
  frame::box_theme t;
  t.id = v->box_id();
  t.box_color = e.get_background_color(0);
  t.border_color = e.get_border_color(0);
  t.tab_position = e.get_tab_position();
  t.title_position = e.get_title_position();
  t.corner = e.get_corner();
  t.show_caption = e.is_title_visible() ? 1 : 0;
  t.name = e.get_name();
  t.bk_image = box ? box->get_background_image() : std::wstring();
  if (t.bk_image.empty()) t.bk_image = d.bk_image;
  t.tab_font = from_element_font(e.get_tab_font(), d.tab_font);
  t.title_font = from_element_font(e.get_title_font(), d.title_font);
  return t;
}

void box_looks::apply_box_theme(const frame::box_theme& look) {
  if (quick_) {
    // The root's frame, title and tab bar, and the tab bars of its tabs with tabs.
    for (const view_ptr& root : view_list(views_.top_views())) {
      // Id 0 takes every root; the id of a tab matches no root and changes nothing.
      if (look.id != 0 && look.id != root->box_id()) continue;
      apply_frame_look(root, look);
      apply_title_look(root, look);
      view_list tabs;
      root->child_views(tabs);
      for (const view_ptr& t : tabs) {
        if (t->is_folder_category()) apply_tab_look(t, look);
      }
      apply_tab_look(root, look);
    }
    return;
  }
  if (look.id != 0) {
    if (view_ptr v = views_.view(look.id)) apply_box_theme_to(v, look);
    return;
  }
  // Loops over its own copy of the list, so the iteration holds even if applying a look leads to a
  // change in the registry.
  for (const view_ptr& desktop : view_list(views_.top_views())) apply_box_theme_to(desktop, look);
}

// The walk covers the view itself and everything nested in it, and each view is tested on its own.
// With title font and colour in a look for a multi box, the box takes both while its tabs take
// only the title font, since their parent is no desktop.
void box_looks::apply_box_theme_to(const view_ptr& view, const frame::box_theme& r) {
  walk_views(
      view,
      [&](const view_ptr& v) {
        // Without a record there is nowhere to keep the look. The helpers test this again, because
        // the quick box path calls them without this walk.
        if (!v->category()) return;
        if (stands_on_desktop(v->element())) apply_frame_look(v, r);
        if (v->is_folder_category()) apply_tab_look(v, r);
        apply_title_look(v, r);
      },
      true);
}

void apply_frame_look(const view_ptr& v, const frame::box_theme& r) {
  auto c = v->category();
  if (!c) return;
  xwnd& e = v->element();
  auto* box = dynamic_cast<xbox*>(&e);
  const std::int32_t m = r.mask;
  if (m & frame::box_theme::kColor) {
    // The record carries the colour over a restart and the element shows it now, so both have to
    // change together. It is written with 4, and box_theme_entry reads it back with 0.
    c->set_color(r.box_color);
    e.set_background_color(4, r.box_color);
  }
  if (m & frame::box_theme::kBorder) {
    c->set_border_color(r.border_color);
    e.set_border_color(4, r.border_color);
  }
  if (m & frame::box_theme::kCorner) {
    c->set_corner(static_cast<std::uint32_t>(r.corner));
    e.set_corner(r.corner);
  }
  if (m & frame::box_theme::kCaption) {
    e.invalidate(nullptr, XPART_FRAME);
    c->set_show_caption(static_cast<std::uint32_t>(r.show_caption));
    e.set_title_visible(r.show_caption != 0);
    e.update_margins();
    // The margins are updated before the size message, so its handler starts from the new caption
    // state; the zero parameters carry no new size.
    e.send_message(WM_SIZE, 0, 0);
  }
  if (m & frame::box_theme::kImage) {
    e.invalidate(nullptr, XPART_FRAME);
    if (box) box->set_background_image(r.bk_image);
    c->set_bk_image(r.bk_image);
  }
  // Runs whatever the mask says; the colour, border and corner steps have no repaint of their own
  // and depend on it.
  e.invalidate(nullptr, XPART_FRAME);
}

void apply_tab_look(const view_ptr& v, const frame::box_theme& r) {
  auto c = v->category();
  if (!c) return;
  xwnd& e = v->element();
  auto* box = dynamic_cast<xbox*>(&e);
  const std::int32_t m = r.mask;
  if (m & frame::box_theme::kTabPosition) {
    c->set_tab_type(static_cast<std::uint32_t>(r.tab_position));
    e.set_tab_position(r.tab_position);
    e.send_message(WM_SIZE, 0, 0);
    if (box) box->refresh_tab_font();
    e.invalidate(nullptr, XPART_BOTH);
  }
  if (m & frame::box_theme::kTabFont) {
    c->set_tab_font(r.tab_font);
    e.set_tab_font(to_element_font(r.tab_font));
    if (box) box->refresh_tab_font();
    e.invalidate(nullptr, XPART_FRAME);
  }
}

void apply_title_look(const view_ptr& v, const frame::box_theme& r) {
  auto c = v->category();
  if (!c) return;
  xwnd& e = v->element();
  auto* box = dynamic_cast<xbox*>(&e);
  const std::int32_t m = r.mask;
  if (m & frame::box_theme::kTitleFont) {
    c->set_title_font(r.title_font);
    e.set_title_font(to_element_font(r.title_font));
    if (box) box->refresh_title_font();
    e.invalidate(nullptr, XPART_FRAME);
  }
  if (m & frame::box_theme::kTitlePosition) {
    c->set_title_type(static_cast<std::uint32_t>(r.title_position));
    e.set_title_position(r.title_position);
    if (box) {
      box->update_expand_button();
      box->keep_in_parent();
    }
    e.send_message(WM_SIZE, 0, 0);
    if (box) box->refresh_title_font();
    e.invalidate(nullptr, XPART_BOTH);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Icon looks

void box_looks::fill_icon_themes(frame::icon_theme_map& out) const {
  const theme_values theme = theme_values::from_settings();
  const resolved_look d = theme_defaults(theme);
  if (quick_) {
    views_.for_each_view([&](const view_ptr& v) {
      if (v->category_type() != category_data::type_category) return;
      frame::icon_theme t = icon_theme_entry(v, d);
      t.mask = 0;
      t.group = frame::kLookGroupQuick;
      out.emplace(t.id, t);
    });
    return;
  }
  frame::icon_theme all;
  all.lnk_arrow = d.lnk_arrow;
  all.only_icon = d.only_icon;
  all.item_font = d.item_font;
  all.name = all_boxes_name();
  all.group = frame::kLookGroupAll;
  out.emplace(0, all);
  const auto entry = [&](const view_ptr& v) {
    const int type = v->category_type();
    // Multi, directory and navigation boxes get no entry. Their category tabs do, so icon looks
    // are listed tab by tab, and the desktops are listed too.
    if (type != category_data::type_category && type != category_data::type_desktop) return;
    frame::icon_theme t = icon_theme_entry(v, d);
    t.group = frame::kLookGroupDesktop;
    out.emplace(t.id, t);
  };
  views_.for_each_view(entry);
}

frame::icon_theme icon_theme_entry(const view_ptr& v, const resolved_look& d) {
  frame::icon_theme t;
  t.id = v->box_id();
  t.lnk_arrow = v->lnk_arrow();
  t.only_icon = v->only_icon() ? 1 : 0;
  t.item_font = v->item_font();
  if (t.item_font.face.empty()) t.item_font = d.item_font;
  t.name = v->element().get_name();
  return t;
}

void box_looks::apply_icon_theme(const frame::icon_theme& look) {
  if (look.id != 0) {
    view_ptr v = views_.view(look.id);
    if (!v) return;
    apply_icon_look(v, look);
    view_ptr parent = find_view(v->element().get_parent_id());
    // For a category tab of a directory box the look also goes to that box, while the box's other
    // tabs keep theirs. A parent of another type, such as a multi box, is left alone.
    if (parent && parent->category_type() == category_data::type_folder) apply_icon_look(parent, look);
    return;
  }
  views_.for_each_view([&](const view_ptr& v) { apply_icon_look(v, look); }, true);
}

void apply_icon_look(const view_ptr& v, const frame::icon_theme& r) {
  auto c = v->category();
  if (!c) return;
  xwnd& e = v->element();
  if (r.mask & frame::icon_theme::kItemFont) {
    c->set_item_font(r.item_font);
    v->set_item_font(r.item_font);
    // Sent after the view has its new font, so whatever handles the message finds that one.
    e.send_message(XM_BOX_FONT_CHANGED, 0, 0);
    e.invalidate(nullptr, XPART_FRAME);
  }
  if (r.mask & frame::icon_theme::kLnkArrow) {
    c->set_lnk_arrow(static_cast<std::uint32_t>(r.lnk_arrow));
    v->set_lnk_arrow(r.lnk_arrow);
    e.invalidate(nullptr, XPART_BOTH);
  }
  if (r.mask & frame::icon_theme::kOnlyIcon) {
    c->set_only_icon(static_cast<std::uint32_t>(r.only_icon));
    v->set_only_icon(r.only_icon != 0);
    e.invalidate(nullptr, XPART_BOTH);
  }
}

void box_looks::apply_effect(int type, int degree) {
  views_.for_each_view(
      [&](const view_ptr& v) {
        // Views without a record still get the effect on their element, unlike the looks, which
        // skip them. There is no mask: type and degree are both written each time.
        if (auto c = v->category()) {
          c->set_effect_type(static_cast<std::uint32_t>(type));
          c->set_effect_degree(static_cast<std::uint32_t>(degree));
        }
        v->element().set_effect_type(type);
        v->element().set_effect_degree(degree);
        v->element().invalidate(nullptr, XPART_FRAME);
      },
      true);
}

// ---------------------------------------------------------------------------------------------------------------
// The box list of the category page

void box_looks::fill_box_list(frame::box_list& out) const {
  for (const view_ptr& desktop : views_.top_views()) {
    view_list boxes;
    desktop->child_views(boxes);
    for (const view_ptr& v : boxes) visit_for_list(v, out);
  }
}

// Calls itself for tabs, so nested boxes end up as plain entries. A multi box with two category
// tabs gives two entries and none for itself.
void box_looks::visit_for_list(const view_ptr& v, frame::box_list& out) const {
  switch (v->category_type()) {
    case category_data::type_category:
      out.emplace(v->box_id(), frame::box_list_entry{v->box_id(), v->element().get_name(), 1});
      break;
    case category_data::type_folder:
      if (view_ptr leader = find_child_by_tag(v, Ibox_view::kLeaderTag)) {
        // The entry carries the leader tab's id, not the directory box's, and 2 in its last field
        // where category views have 1. A directory box without a leader tab is left out.
        out.emplace(leader->box_id(), frame::box_list_entry{leader->box_id(), leader->element().get_name(), 2});
      }
      break;
    case category_data::type_multi: {
      view_list tabs;
      v->child_views(tabs);
      for (const view_ptr& t : tabs) visit_for_list(t, out);
      break;
    }
    case category_data::type_navigation:
      // Tabs that are not current stay out of the list, so what it holds depends on the tab open
      // at the moment of the call.
      if (view_ptr current = find_view(v->element().get_current_tab())) visit_for_list(current, out);
      break;
    default:
      break;
  }
}

}  // namespace desk
