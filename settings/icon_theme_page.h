#pragma once
// The icon look page ("vicontheme", "setting/icon_theme.xml"): how the items inside one box, or inside every box
// through the all-boxes entry (id 0), look: the shortcut arrow, icons without labels, and the item font. The list
// comes from the desk window (3093) when the page is built; each change sends the record with the mask of its
// field (3094), and for the all-boxes entry stores it as the default (stheme) and copies it into every record.
// The reset sends all three fields (mask 13).
#include <cstdint>

#include "frame/box_themes.h"
#include "settings/look_controls.h"

namespace ui {
class CheckBox;
}  // namespace ui

namespace settings {

class setting_wnd;

// Stores the fields named by the mask of record 0 as the defaults and copies them into every other record.
void store_icon_theme_defaults(frame::icon_theme_map& themes);

class icon_theme_page {
 public:
  static constexpr std::int32_t kResetMask = 13;

  explicit icon_theme_page(setting_wnd& window) : window_(window) {}
  icon_theme_page(const icon_theme_page&) = delete;
  icon_theme_page& operator=(const icon_theme_page&) = delete;

  bool build();
  void show(std::uint32_t id);
  void apply(std::uint32_t id);

  const frame::icon_theme_map& themes() const { return themes_; }
  std::uint32_t current_id() const { return current_; }

 private:
  frame::icon_theme* current();
  void change(std::int32_t mask, const std::function<void(frame::icon_theme&)>& edit);

  setting_wnd& window_;
  frame::icon_theme_map themes_;
  std::uint32_t current_ = 0;
  ui::CheckBox* arrow_ = nullptr;
  ui::CheckBox* only_icon_ = nullptr;
  font_controls item_font_;
};

}  // namespace settings
