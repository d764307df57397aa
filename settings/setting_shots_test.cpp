// Not a check of behaviour: the pages of the settings window as users see them, as PNG files in the folder
// TESSARINE_SHOT_DIR (else the scratch folder): settings_general.png (the test program lies outside Program Files:
// the service switch disabled, with its reason), settings_language.png (the language list open),
// settings_category.png (a label being edited), settings_category_refused.png (the tip after a title was
// cleared), settings_layout.png (two layouts with their pictures),
// settings_layout_not_saved.png (the tip after a save the desktop could not write),
// settings_proxy.png (the password masked), settings_about.png; settings_quickbox.png, settings_advanced.png (a hot
// key edit open over its label), settings_hotkey_refused.png (the tip after a letter alone was refused),
// settings_boxlook.png, settings_boxlook_refused.png (the tip after a font size out of range), settings_iconlook.png,
// settings_colour.png (the colour window over the box look page).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/slayout.h"
#include "frame/ui_start.h"
#include "settings/color_wnd.h"
#include "testing/focus_guard.h"
#include "testing/screenshot.h"
#include "testing/settings/settings_test_support.h"
#include "testing/test_support.h"

namespace settings {
namespace {

class SettingsShots : public settings_test::settings_window_test {
 protected:
  std::wstring folder() {
    const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
    return dir ? dir : test_support::scratch_dir();
  }
  void shot(const wchar_t* name) {
    driver_.layout();
    ::RedrawWindow(driver_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(test_support::save_window_png(driver_.hwnd(), folder() + L"\\" + name)) << name;
  }
};

TEST_F(SettingsShots, ThePages) {
  // Two saved layouts with their pictures in a folder of this test.
  std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
  layouts->set_path(test_support::make_scratch_subdir(L"shots"));
  ::CreateDirectoryW(layouts->folder().c_str(), nullptr);
  const struct {
    const wchar_t* name;
    Gdiplus::Color colour;
  } saved[] = {{L"20261201080000", {255, 40, 90, 160}}, {L"20261212193000", {255, 60, 140, 90}}};
  for (const auto& s : saved) {
    frame::slayout registry;
    registry.add(s.name, L"", true);
    ASSERT_TRUE(test_support::write_file(layouts->backup_path(s.name), "layout"));
    ASSERT_TRUE(settings_test::write_png(layouts->image_path(s.name), 1600, 900, s.colour));
  }
  ASSERT_NE(open(), nullptr);

  driver_.show_page(L"general");
  shot(L"settings_general.png");
  auto* languages = driver_.find_as<ui::Combo>(L"cb_lang");
  ASSERT_NE(languages, nullptr);
  driver_.click(languages);
  ASSERT_TRUE(languages->IsDroppedDown());
  HWND list = languages->GetDropDownHwnd();
  ui::Window::FromHWND(list)->EnsureLayout();
  ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(test_support::save_windows_png({driver_.hwnd(), list}, folder() + L"\\settings_language.png"));
  ::SendMessageW(driver_.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(test_support::pump_until([&] { return !languages->IsDroppedDown(); }));

  driver_.show_page(L"category");
  auto* rows = driver_.window()->category().list();
  ASSERT_NE(rows, nullptr);
  auto* row = dynamic_cast<ui::Box*>(rows->GetItemAt(1));
  ASSERT_NE(row, nullptr);
  driver_.double_click(row->FindSubControl(L"ll_name"));
  driver_.type(L"Papers");
  shot(L"settings_category.png");
  ::SendMessageW(driver_.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  // A title cleared and committed: the label keeps its title and the page says why.
  driver_.double_click(row->FindSubControl(L"ll_name"));
  ::SendMessageW(driver_.hwnd(), WM_CHAR, 0x01, 0);  // Ctrl+A
  ::SendMessageW(driver_.hwnd(), WM_CHAR, 0x08, 0);  // Backspace
  driver_.press_enter();
  ui::Control* tip = driver_.find(L"lb_category_tips");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_CATEGORY_TITLE_BLANK"));
  shot(L"settings_category_refused.png");

  driver_.show_page(L"layout");
  ASSERT_TRUE(test_support::pump_until([&] { return !driver_.window()->layouts().looking(); }));  // the pictures
  shot(L"settings_layout.png");
  // A save the desktop could not write: no row, and the page says why.
  desk_.save_answer = frame::kLayoutNotWritten;
  driver_.click(L"btn_backup");
  ui::Control* layout_tip = driver_.find(L"lb_layout_tips");
  ASSERT_NE(layout_tip, nullptr);
  EXPECT_EQ(layout_tip->GetText(), frame::lang_string(L"STRID_DESK_LAYOUT_NOT_SAVED"));
  shot(L"settings_layout_not_saved.png");

  driver_.show_page(L"proxy");
  driver_.click(L"cb_open_proxy");
  driver_.type_into(L"re_proxy_server", L"proxy.example:8080");
  driver_.press_enter();
  driver_.type_into(L"re_proxy_username", L"anna");
  driver_.press_enter();
  driver_.type_into(L"re_proxy_pwd", L"secret");
  driver_.press_enter();
  shot(L"settings_proxy.png");

  driver_.show_page(L"about");
  shot(L"settings_about.png");
}

TEST_F(SettingsShots, HotKeysQuickBoxAndLooks) {
  const frame::font_info font{L"Liberation Sans", 12, 0xFEFEFEFEu, 2};
  auto box = [&](std::uint32_t id, const wchar_t* name, std::int32_t group, std::uint32_t colour) {
    frame::box_theme t;
    t.id = id;
    t.name = name;
    t.group = group;
    t.box_color = colour;
    t.border_color = 0x32FFFFFF;
    t.tab_font = font;
    t.title_font = font;
    return t;
  };
  desk_.box_looks = {{0, box(0, L"All boxes", frame::kLookGroupAll, 0x32000000)},
                     {1000, box(1000, L"My boxes", frame::kLookGroupDesktop, 0x40204060)},
                     {999, box(999, L"Drives", frame::kLookGroupQuick, 0x50000000)}};
  for (const auto& [id, look] : desk_.box_looks) {
    frame::icon_theme t;
    t.id = id;
    t.name = look.name;
    t.group = look.group;
    t.item_font = font;
    desk_.icon_looks[id] = t;
  }
  const frame::configure& config = frame::configure::instance();
  config.set_show_quick(true);
  config.set_quick_hotkey(MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT));
  config.set_peek_hotkey(MAKEWORD(VK_F8, HOTKEYF_CONTROL | HOTKEYF_SHIFT));
  config.set_organize_hotkey(MAKEWORD('O', HOTKEYF_CONTROL | HOTKEYF_ALT));
  ASSERT_NE(open(), nullptr);

  driver_.show_page(L"topbox");
  shot(L"settings_quickbox.png");

  driver_.show_page(L"advanced");
  // Not pumped after the click: another test process taking the foreground meanwhile would end the edit early.
  driver_.click(driver_.find(L"lb_organize_hotkey"), false);
  HWND edit = ::FindWindowW(L"_cls_tessarine_hotkey_", nullptr);
  ASSERT_NE(edit, nullptr);
  test_support::focus_guard guard(edit);
  ::SendMessageW(edit, HKM_SETHOTKEY, MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT), 0);
  driver_.layout();
  ::RedrawWindow(driver_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ::RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(test_support::save_windows_png({driver_.hwnd(), edit}, folder() + L"\\settings_advanced.png"));
  // A letter alone would be taken from every program: typed into the edit, it is refused when the focus goes back
  // to the window, and the page's tip says which keys may stand alone.
  ::SendMessageW(edit, HKM_SETHOTKEY, 0, 0);
  ::SendMessageW(edit, WM_KEYDOWN, 'K', MAKELPARAM(1, ::MapVirtualKeyW('K', MAPVK_VK_TO_VSC)));
  ::SendMessageW(edit, WM_KEYUP, 'K', MAKELPARAM(1, ::MapVirtualKeyW('K', MAPVK_VK_TO_VSC)) | 0xC0000000);
  EXPECT_EQ(LOWORD(::SendMessageW(edit, HKM_GETHOTKEY, 0, 0)), MAKEWORD('K', 0));
  // The focus goes back to the window, as a click on it does. (When another process's window took the focus
  // first, the guard kept that from the edit: then it hears of the move here.)
  const bool edit_had_focus = ::GetFocus() == edit;
  ::SetFocus(driver_.hwnd());
  if (!edit_had_focus) ::SendMessageW(edit, WM_KILLFOCUS, reinterpret_cast<WPARAM>(driver_.hwnd()), 0);
  // The tip is up from here for two seconds; its timer is stopped so that a slow close on a busy machine cannot
  // hide it before the check and the picture.
  ::KillTimer(driver_.hwnd(), setting_wnd::kTipTimer);
  ASSERT_TRUE(test_support::pump_until([&] { return !::IsWindow(edit); }));
  ui::Control* tip = driver_.find(L"lb_advanced_tips");
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(tip->GetText(), frame::lang_string(L"STRID_DESK_HOTKEY_NEEDS_MODIFIER"));
  EXPECT_EQ(frame::configure::instance().organize_hotkey(), MAKEWORD('O', HOTKEYF_CONTROL | HOTKEYF_ALT));
  shot(L"settings_hotkey_refused.png");

  driver_.show_page(L"boxtheme");
  shot(L"settings_boxlook.png");
  driver_.type_into(L"re_title_font_size", L"200");
  driver_.press_enter();
  ::KillTimer(driver_.hwnd(), setting_wnd::kTipTimer);
  EXPECT_TRUE(driver_.find(L"lb_boxtheme_tips")->IsVisible());
  shot(L"settings_boxlook_refused.png");
  HWND colours = color_wnd::show(driver_.hwnd(), nullptr);
  ASSERT_NE(colours, nullptr);
  ui::Window::FromHWND(colours)->EnsureLayout();
  ::RedrawWindow(colours, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(test_support::save_windows_png({driver_.hwnd(), colours}, folder() + L"\\settings_colour.png"));
  ::DestroyWindow(colours);

  driver_.show_page(L"icontheme");
  shot(L"settings_iconlook.png");
  config.set_show_quick(false);
}

}  // namespace
}  // namespace settings
