/*
 * Merges a box's record with the theme and general settings into the values to draw with.
 * from_settings() copies the current settings into a plain struct, and resolve_look() then decides
 * field by field between the record's value and that copy, leaving the record unchanged. Two
 * further functions derive the arrangement and window style from the kind of view.
 */
#include "desk/box_look.h"

#include "frame/scenter.h"
#include "items/category_data.h"

namespace desk {

namespace {

constexpr std::uint32_t kDefault = category_data::kDefault;

// Only the marker gives way to the theme: an own 0 is a real choice and stays 0.
int value_or(std::uint32_t own, int theme) { return own == kDefault ? theme : static_cast<int>(own); }

// The font is taken whole: with an empty face, the record's other font values are ignored too. The
// result refers to one of the arguments, so both must outlive its use.
const frame::font_info& font_or(const frame::font_info& own, const frame::font_info& theme) {
  return own.face.empty() ? theme : own;
}

}  // namespace

theme_values theme_values::from_settings() {
  frame::scenter& s = frame::scenter::instance();
  auto t = s.theme();
  theme_values v;
  v.bk_image = t->bk_image();
  v.show_border = t->show_border();
  v.show_caption = t->show_caption();
  v.box_alpha = t->box_alpha();
  v.box_color = static_cast<std::uint32_t>(t->box_color());
  v.round_corner = t->round_corner();
  v.lnk_arrow = t->lnk_arrow();
  v.only_icon = t->only_icon();
  v.item_font = t->item_font();
  v.tab_font = t->tab_font();
  v.title_font = t->title_font();
  v.tab_vertical = s.tab_vertical();
  v.title_vertical = s.title_vertical();
  return v;
}

resolved_look resolve_look(const category_data& c, const theme_values& theme) {
  resolved_look r;
  r.bk_image = c.bk_image();
  // An own border colour wins even where the theme shows no borders.
  r.border_color = c.border_color() == kDefault ? (theme.show_border ? kThemeBorderColor : 0u) : c.border_color();
  r.show_caption = value_or(c.show_caption(), theme.show_caption);
  // The theme's alpha replaces the top byte of its colour: alpha 50 (0x32) with 0xFF000000 gives
  // 0x32000000. An own colour keeps its own alpha.
  r.color = c.color() == kDefault
                ? (static_cast<std::uint32_t>(theme.box_alpha & 0xFF) << 24) | (theme.box_color & 0xFFFFFFu)
                : c.color();
  r.corner = value_or(c.corner(), theme.round_corner);
  r.item_font = font_or(c.item_font(), theme.item_font);
  r.lnk_arrow = value_or(c.lnk_arrow(), theme.lnk_arrow);
  r.only_icon = value_or(c.only_icon(), theme.only_icon);
  r.tab_font = font_or(c.tab_font(), theme.tab_font);
  r.tab_type = value_or(c.tab_type(), theme.tab_vertical);
  r.title_font = font_or(c.title_font(), theme.title_font);
  r.title_type = value_or(c.title_type(), theme.title_vertical);
  return r;
}

std::uint32_t default_arrange_type(int category_type) { return category_type == category_data::type_desktop ? 2 : 3; }

// An arrange_type of 0 gets no scroll bar, so a record's 0 needs default_arrange_type() first. A
// category box with 3 gets a caption and a vertical bar.
DWORD view_style(int category_type, std::uint32_t arrange_type, bool parent_is_tab_box) {
  DWORD style = WS_CHILD;
  switch (category_type) {
    case category_data::type_desktop:
      break;
    case category_data::type_folder:
    case category_data::type_multi:
    case category_data::type_navigation:
      style |= WS_CAPTION;
      break;
    default:
      style |= WS_CAPTION;
      if (arrange_type == 1 || arrange_type == 3) style |= WS_VSCROLL;
      if (arrange_type == 2 || arrange_type == 4) style |= WS_HSCROLL;
      break;
  }
  if (!parent_is_tab_box) style |= WS_VISIBLE;
  return style;
}

}  // namespace desk
