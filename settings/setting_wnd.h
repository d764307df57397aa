#pragma once
// The settings window: one skinned window ("setting_wnd.xml" in the skin folder "setting") with a page selector and
// one container per page. A page's content is loaded from its own layout the first time the page is shown, and
// only then are its controls bound to the settings (page_binding.h); a page is built once per window and never
// again. Pages write the settings at once and tell the desktop by private messages (frame/private_messages.h);
// the category rules the category page keeps back are saved however the window ends. At most one settings window
// exists in the process: a second opening brings it to the front.
//
// Messages it takes: WM_TIMER 1000 (hides the tip), 3061 (a hot key was registered: its label is rewritten; only
// the hot key edit's own send, win::send_own), 3062 (the desk saved a layout: its name, only through the program's
// marked send of the address on this thread), frame::kMsgLayoutSaveAnswer and frame::kMsgLayoutApplyAnswer (how
// the layout page's save or apply went, with its token; only the desk's own send).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/private_messages.h"
#include "settings/about_page.h"
#include "settings/advanced_page.h"
#include "settings/box_theme_page.h"
#include "settings/category_page.h"
#include "settings/general_page.h"
#include "settings/hotkey_labels.h"
#include "settings/icon_theme_page.h"
#include "settings/layout_page.h"
#include "settings/look_controls.h"
#include "settings/proxy_page.h"
#include "settings/topbox_page.h"
#include "ui/window_impl_base.h"

namespace settings {

inline constexpr wchar_t k_setting_wnd_class[] = L"_cls_setting_";

// The settings window of this process, or null.
HWND find_setting_wnd();
// Opens the settings window owned by `parent`, centred on the work area of the monitor nearest to `at` (a screen
// point) or, without one, over its owner; a window larger than the work area keeps its top-left corner inside.
// When the process has a settings window already, that one comes to the front at its place instead. Returns the
// window, or null when it could not be made.
HWND open_setting_wnd(HWND parent, const POINT* at);
// Destroys this process's settings window, if one is open, storing what its category page kept back; for the
// program's end, before the settings are written.
void close_setting_wnd();

class setting_wnd : public ui::WindowImplBase {
 public:
  static constexpr UINT kTipTimer = 1000;
  static constexpr UINT kTipMs = 2000;
  static constexpr UINT kServiceTimer = 1001;  // watches the elevated copy of the service switch
  static constexpr UINT kServicePollMs = 250;
  static constexpr UINT kIconResource = 107;
  // The answer of the box look page's picture check (wParam its token), posted by the thread that decoded it.
  static constexpr UINT kMsgPictureChecked = WM_APP + 0x40;
  // The answer of the layout page's look at the layout folder (wParam its token), posted by the thread that looked.
  static constexpr UINT kMsgLayoutFolderLooked = WM_APP + 0x43;
  static_assert(frame::kMsgLayoutSaveAnswer != kMsgPictureChecked);
  static_assert(frame::kMsgLayoutApplyAnswer != kMsgPictureChecked);
  static_assert(frame::kMsgLayoutSaveAnswer != kMsgLayoutFolderLooked);
  static_assert(frame::kMsgLayoutApplyAnswer != kMsgLayoutFolderLooked);

  setting_wnd();
  ~setting_wnd() override;

  std::wstring GetWindowClassName() const override { return k_setting_wnd_class; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
  std::wstring GetSkinFolder() override { return L"setting"; }
  std::wstring GetSkinFile() override { return L"setting_wnd.xml"; }
  std::wstring GetZIPFileName() const override { return L"setting.zip"; }
  int GetResourceType() const override { return 1; }
  void InitWindow() override;
  // Gives the owner back its input and the focus, then closes.
  void Close(UINT code) override;

  // A short note in the general page's "lb_general_tips" (or another page's tip label) for two seconds; shown
  // again, it stays two seconds from then. A null text does nothing.
  void show_tip(const wchar_t* text);
  void show_tip_in(const wchar_t* label, const std::wstring& text);
  // A hot key edit registered a hot key (3061): rewrites that hot key's label.
  void refresh_hotkey_labels(int hotkey_id, int code);
  // Writes the category rules (with what the category page kept back) to the registry.
  void save_rules();

  // The desk window the pages talk to (the module's).
  HWND desk_hwnd() const;
  // Whether a page was built (its layout loaded and bound).
  bool page_built(const std::wstring& container) const;

  general_page& general() { return general_; }
  category_page& category() { return category_; }
  layout_page& layouts() { return layout_; }
  proxy_page& proxy() { return proxy_; }
  about_page& about() { return about_; }
  topbox_page& topbox() { return topbox_; }
  advanced_page& advanced() { return advanced_; }
  box_theme_page& box_theme() { return box_theme_; }
  icon_theme_page& icon_theme() { return icon_theme_; }
  hotkey_labels& hotkeys() { return hotkeys_; }
  // The installed fonts the look pages offer (enumerated once, when the window is made).
  const font_name_set& font_names() const { return font_names_; }
  // How long a tip stays (kTipMs; tests that read a tip after a click on a busy machine keep it longer).
  void set_tip_ms(UINT ms) { tip_ms_ = ms ? ms : kTipMs; }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  // One page container: its layout, whether its box places children by their margins alone, its binding.
  struct page_def {
    std::wstring container;
    std::wstring layout;
    bool plain_box;
    std::function<bool()> bind;
  };
  void add_lazy_page(const page_def& page);
  // The look sub-pages: the font names, and their lazy builders.
  void init_theme_pages();
  void on_saved_layout(LPARAM lparam);

  general_page general_;
  category_page category_;
  layout_page layout_;
  proxy_page proxy_;
  about_page about_;
  topbox_page topbox_;
  advanced_page advanced_;
  box_theme_page box_theme_;
  icon_theme_page icon_theme_;
  hotkey_labels hotkeys_;
  font_name_set font_names_;
  std::vector<std::wstring> built_;
  std::wstring tip_label_;
  UINT tip_ms_ = kTipMs;
};

}  // namespace settings
