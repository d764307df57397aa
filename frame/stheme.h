#pragma once
// Theme settings: the default look of the boxes (background colour and alpha, border, corner radius, caption,
// background image, the fonts of titles, tabs and item labels, two icon switches). A box whose own look value
// is unset takes these. Values live in HKEY_CURRENT_USER\Software\Tessarine\setting\theme.
#include <json/json.h>

#include <functional>
#include <string>

#include "frame/font_info.h"
#include "frame/settings_group.h"

namespace frame {

class stheme : public settings_group {
 public:
  static constexpr wchar_t kBkImage[] = L"bkImage";
  static constexpr wchar_t kBoxColor[] = L"box_color";
  static constexpr wchar_t kBoxAlpha[] = L"box_alpha";
  static constexpr wchar_t kShowBorder[] = L"show_border";
  static constexpr wchar_t kRoundCorner[] = L"roundCorner";
  static constexpr wchar_t kShowCaption[] = L"showCaption";
  static constexpr wchar_t kLnkArrow[] = L"lnkArrow";
  static constexpr wchar_t kOnlyIcon[] = L"onlyIcon";
  // Font value prefixes: <prefix>FontName (REG_SZ), <prefix>FontSize, <prefix>FontColor, <prefix>FontShadow.
  static constexpr wchar_t kItemFont[] = L"item";
  static constexpr wchar_t kTabFont[] = L"tab";
  static constexpr wchar_t kTitleFont[] = L"title";

  stheme() : settings_group(L"theme") {}

  // Where the default font record and the Windows version come from. The desktop window library installs
  // its own default font record at start; until then the icon-title font is used (colour 0xFEFEFEFE, shadow 2
  // when the desktop draws label shadows). The corner default asks is_major_above_10.
  static void set_default_font_source(std::function<font_info()> source);
  static void set_major_above_10_source(std::function<bool()> source);
  static font_info default_font();

  std::wstring bk_image() const { return read_string(kBkImage); }
  void set_bk_image(const std::wstring& path) const { write_string(kBkImage, path); }
  int box_color() const { return read_int(kBoxColor, static_cast<int>(0xFF000000u)); }  // only the low 24 bits count
  void set_box_color(int argb) const { write_int(kBoxColor, argb); }
  int box_alpha() const { return read_int(kBoxAlpha, 50); }
  void set_box_alpha(int alpha) const { write_int(kBoxAlpha, alpha); }
  bool show_border() const { return read_bool(kShowBorder, true); }
  void set_show_border(bool on) const { write_bool(kShowBorder, on); }
  int round_corner() const;  // default 10 above Windows major version 10, else 0
  void set_round_corner(int radius) const { write_int(kRoundCorner, radius); }
  int show_caption() const { return read_int(kShowCaption, 1); }
  void set_show_caption(int v) const { write_int(kShowCaption, v); }
  int lnk_arrow() const { return read_int(kLnkArrow, 1); }
  void set_lnk_arrow(int v) const { write_int(kLnkArrow, v); }
  int only_icon() const { return read_int(kOnlyIcon, 0); }
  void set_only_icon(int v) const { write_int(kOnlyIcon, v); }

  // Each font starts from the default record; every stored value replaces its member.
  font_info item_font() const { return read_font(kItemFont); }
  void set_item_font(const font_info& f) const { write_font(kItemFont, f); }
  font_info tab_font() const { return read_font(kTabFont); }
  void set_tab_font(const font_info& f) const { write_font(kTabFont, f); }
  font_info title_font() const { return read_font(kTitleFont); }
  void set_title_font(const font_info& f) const { write_font(kTitleFont, f); }

  // {"box_color", "box_alpha", "show_border", "roundCorner", "lnkArrow", "bkImage"}; fonts, onlyIcon and
  // showCaption are not exported.
  bool to_json(Json::Value& value) const;
  bool from_json(const Json::Value& value) const;

 private:
  font_info read_font(const wchar_t* prefix) const;
  void write_font(const wchar_t* prefix, const font_info& f) const;
};

}  // namespace frame
