#pragma once
// The settings centre: owns the six settings groups (each kept in its own key under
// HKEY_CURRENT_USER\Software\Tessarine\setting), runs their load steps at start and save steps at exit, turns
// all of them into one JSON object and back (the member "setting" of a backup), and forwards the single
// settings the desktop windows read.
#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "frame/font_info.h"
#include "frame/scategory.h"
#include "frame/sgeneral.h"
#include "frame/slayout.h"
#include "frame/sproxy.h"
#include "frame/stheme.h"
#include "frame/stopbox.h"

namespace frame {

class scenter {
 public:
  // Group bits of load and save.
  enum : unsigned {
    kGeneral = 1,
    kCategory = 2,
    kTheme = 4,
    kTopbox = 8,
    kLayout = 0x10,
    kProxy = 0x20,
    kAll = 63,
  };
  // Border colour of boxes when the theme's border is on.
  static constexpr DWORD kBorderColor = 0x32FFFFFF;

  // The process-wide centre (created on first use; safe when two threads ask first at once).
  static scenter& instance();

  scenter() = default;
  virtual ~scenter();
  scenter(const scenter&) = delete;
  scenter& operator=(const scenter&) = delete;

  // The groups, each created on first use.
  std::shared_ptr<scategory> category();
  std::shared_ptr<sgeneral> general();
  std::shared_ptr<stheme> theme();
  std::shared_ptr<slayout> layout();
  std::shared_ptr<stopbox> topbox();
  std::shared_ptr<sproxy> proxy();

  // Load / save steps of the groups whose bits are set, in the order general, category, theme, topbox, layout,
  // proxy. Only general, category, layout and proxy load anything; only category saves anything.
  void load(unsigned bits);
  void save(unsigned bits);
  bool startup() {
    load(kAll);
    return true;
  }
  bool shutdown() {
    save(kAll);
    return true;
  }

  // {"general", "category", "theme", "layout" (null), "topbox", "proxy"}.
  bool to_json(Json::Value& value);
  // Each group takes its member (a group whose member is absent or of the wrong kind stays as it was); false
  // when `value` is not an object.
  bool from_json(const Json::Value& value);

  // Forwarders.
  std::wstring lang() { return general()->lang(); }
  bool auto_arrange() { return general()->auto_arrange(); }
  bool auto_expand() { return general()->auto_expand(); }
  bool auto_tab() { return general()->auto_tab(); }
  bool d2d() { return general()->d2d(); }
  bool dynamic_wallpaper() { return general()->dynamic_wallpaper(); }
  bool internal_files() { return general()->internal_files(); }
  bool mapbox_arrange() { return general()->mapbox_arrange(); }
  bool organize_arrange() { return general()->organize_arrange(); }
  bool organize_hide() { return general()->organize_hide(); }
  bool realtime_arrange() { return general()->realtime_arrange(); }
  int rename_arrange() { return general()->rename_arrange(); }
  int tab_vertical() { return general()->tab_vertical(); }
  int title_vertical() { return general()->title_vertical(); }
  int match_category(const std::wstring& path, bool is_folder, int& out_id) {
    return category()->match(path, is_folder, out_id);
  }
  const wchar_t* category_title(int id) { return category()->title_of(id); }
  const wchar_t* category_tag(int id) { return category()->tag_of(id); }
  std::wstring theme_bk_image() { return theme()->bk_image(); }
  font_info theme_item_font() { return theme()->item_font(); }
  font_info theme_tab_font() { return theme()->tab_font(); }
  font_info theme_title_font() { return theme()->title_font(); }
  int theme_lnk_arrow() { return theme()->lnk_arrow(); }
  int theme_only_icon() { return theme()->only_icon(); }
  int theme_round_corner() { return theme()->round_corner(); }
  int theme_show_caption() { return theme()->show_caption(); }
  DWORD theme_show_border() { return theme()->show_border() ? kBorderColor : 0; }
  // ARGB: the theme's alpha in the top byte, the low 24 bits of its colour.
  DWORD theme_box_color();
  int layout_auto_load() { return layout()->auto_load(); }
  bool layout_auto_backup() { return layout()->auto_backup(); }
  std::wstring layout_path() { return layout()->path(); }
  std::wstring latest_layout_backup() { return layout()->latest_backup(); }
  bool topbox_autohide() { return topbox()->autohide(); }
  bool topbox_autohide_focus() { return topbox()->autohide_focus(); }
  bool topbox_alt2() { return topbox()->alt2(); }
  bool topbox_topmost() { return topbox()->topmost(); }

 private:
  std::shared_ptr<scategory> category_;
  std::shared_ptr<sgeneral> general_;
  std::shared_ptr<stheme> theme_;
  std::shared_ptr<slayout> layout_;
  std::shared_ptr<stopbox> topbox_;
  std::shared_ptr<sproxy> proxy_;
};

}  // namespace frame
