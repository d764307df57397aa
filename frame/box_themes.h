#pragma once
// The records the look pages of the settings window exchange with the desktop side: the box look and the icon
// look. A page owns the record (or a map of them, keyed by box id) and sends
// its address to the desktop window (3055, 3049, 3093, 3094, 3074); the desktop side fills or applies it within
// that one send. Declared here so that both sides can use them without including each other.
#include <cstdint>
#include <map>
#include <string>

#include "frame/font_info.h"

namespace frame {

// Groups of the entry lists (they order the pages' lists).
enum : std::int32_t { kLookGroupAll = 0, kLookGroupDesktop = 1, kLookGroupQuick = 2 };

struct box_theme {
  // Mask bits: which fields the last edit changed. The box look page's reset sends 3999 (every bit below and
  // 0x10, which no field uses).
  static constexpr std::int32_t kColor = 0x1;
  static constexpr std::int32_t kBorder = 0x2;
  static constexpr std::int32_t kTabPosition = 0x4;
  static constexpr std::int32_t kCorner = 0x8;
  static constexpr std::int32_t kCaption = 0x80;
  static constexpr std::int32_t kTitlePosition = 0x100;
  static constexpr std::int32_t kImage = 0x200;
  static constexpr std::int32_t kTabFont = 0x400;
  static constexpr std::int32_t kTitleFont = 0x800;

  std::uint32_t id = 0;            // box id; 0: every box
  std::int32_t mask = 0;
  std::uint32_t box_color = 0;     // ARGB
  std::uint32_t border_color = 0;  // 0: no border
  std::int32_t tab_position = 0;   // 0 top, 1 left, 2 bottom, 3 right
  std::int32_t title_position = 0;
  std::int32_t corner = 0;         // radius; 0: square
  std::int32_t show_caption = 1;
  std::wstring name;
  std::wstring bk_image;           // full path; empty: none
  font_info tab_font;
  font_info title_font;
  std::int32_t group = kLookGroupAll;

  bool operator==(const box_theme&) const = default;
};

struct icon_theme {
  static constexpr std::int32_t kItemFont = 0x1;
  static constexpr std::int32_t kLnkArrow = 0x4;
  static constexpr std::int32_t kOnlyIcon = 0x8;

  std::uint32_t id = 0;  // box id; 0: every box
  std::int32_t mask = 0;
  std::int32_t lnk_arrow = 1;
  std::int32_t only_icon = 0;
  font_info item_font;
  std::wstring name;
  std::int32_t group = kLookGroupAll;

  bool operator==(const icon_theme&) const = default;
};

// The pages' maps; an entry already present is left as it is.
using box_theme_map = std::map<std::uint32_t, box_theme>;
using icon_theme_map = std::map<std::uint32_t, icon_theme>;
// The category page's box list (3074) is frame::box_list (private_messages.h).

}  // namespace frame
