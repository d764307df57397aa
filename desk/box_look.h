#pragma once
// The look of a box as its element shows it: the look values of its category record, where the record keeps
// the theme default (-1, or an empty font face), taken from the theme and general settings. The record itself
// keeps "default". Also the element style and default arrangement a view gets by its kind.
#include <windows.h>

#include <cstdint>
#include <string>

#include "frame/font_info.h"

class category_data;

namespace desk {

// The settings a resolved look is made from.
struct theme_values {
  std::wstring bk_image;
  bool show_border = true;
  int show_caption = 1;
  int box_alpha = 50;
  std::uint32_t box_color = 0xFF000000u;
  int round_corner = 0;
  int lnk_arrow = 1;
  int only_icon = 0;
  frame::font_info item_font;
  frame::font_info tab_font;
  frame::font_info title_font;
  int tab_vertical = 0;    // general setting: tab position for boxes that keep the default
  int title_vertical = 0;  // general setting: title position

  // The program's settings now (scenter).
  static theme_values from_settings();
};

// Border colour of a box whose record keeps the default while the theme shows borders (white at alpha 50).
inline constexpr std::uint32_t kThemeBorderColor = 0x32FFFFFFu;

struct resolved_look {
  std::wstring bk_image;  // the box's own path (empty: no image)
  std::uint32_t border_color = 0;
  int show_caption = 1;
  std::uint32_t color = 0;  // ARGB
  int corner = 0;
  frame::font_info item_font;
  int lnk_arrow = 1;
  int only_icon = 0;
  frame::font_info tab_font;
  int tab_type = 0;
  frame::font_info title_font;
  int title_type = 0;
};

resolved_look resolve_look(const category_data& record, const theme_values& theme);

// The arrangement a view gets when its record holds 0: 2 (vertical) for a desktop view, 3 (horizontal,
// auto-arranged) for every other view.
std::uint32_t default_arrange_type(int category_type);

// The element style of a view by its kind and arrangement; WS_VISIBLE unless it is a tab of a tab box.
DWORD view_style(int category_type, std::uint32_t arrange_type, bool parent_is_tab_box);

}  // namespace desk
