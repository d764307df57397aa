#pragma once
// The box look page ("vboxtheme", "setting/box_theme.xml"): the look of one box, or of every box through the
// all-boxes entry (id 0): background colour and opacity (from a palette, the colour window, or typed as #RRGGBB),
// border, rounded corners, caption, tab and title sides, background picture, tab and title fonts.
//
// The desk window fills the list when the page is built (3055: the all-boxes entry with the defaults, one record per
// box, the quick box's entries). Each change sets the record's mask to the field it changed and sends the record
// (3049); for the all-boxes entry the page then stores the field as the default (stheme, sgeneral) and copies it
// into every other record. The reset sends every field (mask 3999). Both messages carry an address and go through
// the marked send.
#include <cstdint>
#include <memory>

#include "frame/box_themes.h"
#include "settings/look_controls.h"

namespace ui {
class Button;
class CheckBox;
class Combo;
class RichEdit;
class Slider;
}  // namespace ui

namespace settings {

class setting_wnd;

// The reset look of a record: black at alpha 50, a faint border, tabs and title on top, square corners, a caption,
// no picture, the default fonts. Mask 3999.
void reset_box_theme(frame::box_theme& look, const frame::font_info& default_font);
// Stores the fields named by the mask of record 0 as the defaults and copies them into every other record.
void store_box_theme_defaults(frame::box_theme_map& themes);

class box_theme_page {
 public:
  static constexpr std::int32_t kResetMask = 3999;
  static constexpr std::uint32_t kResetColor = 0x32000000;
  static constexpr std::uint32_t kBorderColor = 0x32FFFFFF;
  static constexpr int kCornerRadius = 10;

  explicit box_theme_page(setting_wnd& window) : window_(window) {}
  box_theme_page(const box_theme_page&) = delete;
  box_theme_page& operator=(const box_theme_page&) = delete;

  bool build();
  // Makes an entry current and shows it without events; nothing for an id without a record.
  void show(std::uint32_t id);
  // Sends the record of an id (3049) and, for id 0, stores its masked fields as the defaults.
  void apply(std::uint32_t id);
  // Replaces the red, green and blue of the current box colour; sends only when the colour changed.
  void set_box_rgb(std::uint32_t colour);

  const frame::box_theme_map& themes() const { return themes_; }
  // The answer of a picture check (setting_wnd::kMsgPictureChecked): taken only when it is the one under way.
  void on_picture_checked(WPARAM token);
  std::uint32_t current_id() const { return current_; }

 private:
  frame::box_theme* current();
  void change(std::int32_t mask, const std::function<void(frame::box_theme&)>& edit);
  void show_box_color(std::uint32_t colour);
  void choose_picture();
  void on_colour_text();
  void on_alpha(double value);
  void on_picture_text();
  // A picture for the current look: refused at once when it cannot be one, else read and decoded on a thread;
  // the answer comes back to the window and is taken for the look it was asked for.
  void check_picture(const std::wstring& path);
  void take_picture(std::uint32_t box, const std::wstring& path);
  void refuse_picture(std::uint32_t box, const wchar_t* text_id);
  // Shows a text of the language table in the page's tip.
  void tell(const wchar_t* text_id);

  setting_wnd& window_;
  frame::box_theme_map themes_;
  std::uint32_t current_ = 0;
  ui::Combo* boxes_ = nullptr;
  ui::Button* colour_button_ = nullptr;
  ui::RichEdit* colour_text_ = nullptr;
  ui::Combo* tab_side_ = nullptr;
  ui::Combo* title_side_ = nullptr;
  ui::CheckBox* round_ = nullptr;
  ui::CheckBox* caption_ = nullptr;
  ui::RichEdit* picture_ = nullptr;
  struct picture_check;
  std::shared_ptr<picture_check> picture_check_;
  WPARAM picture_checks_ = 0;
  font_controls tab_font_;
  font_controls title_font_;
};

}  // namespace settings
