#pragma once
// Test aids of the settings window: a stand-in desk window and a stand-in message window set in the module, the
// window's outside services recorded and steered, and a page driver that works the real settings window (built
// from the skin in the program's archive) as a user would: it shows pages, ticks boxes, chooses entries of combo
// boxes, types into fields and presses Enter or moves the focus, and clicks buttons.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "frame/box_themes.h"
#include "frame/configure.h"
#include "frame/hotkey_code.h"
#include "frame/module.h"
#include "frame/private_messages.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "frame/ui_start.h"
#include "settings/setting_services.h"
#include "settings/setting_wnd.h"
#include "testing/focus_guard.h"
#include "testing/pump.h"
#include "testing/screenshot.h"
#include "testing/test_window.h"
#include "ui/combo.h"
#include "ui/controls.h"
#include "ui/gdiplus_api.h"
#include "ui/global_manager.h"
#include "ui/list.h"
#include "ui/render.h"
#include "ui/rich_edit.h"
#include "win/handle.h"
#include "win/own_messages.h"

namespace settings_test {

// A picture file of a size in one colour (a screenshot of the desk, as a saved layout keeps it).
inline bool write_png(const std::wstring& path, int width, int height, Gdiplus::Color colour = {255, 40, 90, 160}) {
  Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bitmap);
  Gdiplus::SolidBrush brush(colour);
  g.FillRectangle(&brush, 0, 0, width, height);
  const CLSID png = frame::png_encoder_clsid();
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// One private message the stand-in desk window received.
struct desk_message {
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool marked = false;     // an address that came through the program's marked send
  std::wstring text;       // the name of 3063, read only when it was marked
};

// The desk window as the settings window meets it. It answers as the desk does: 3043 reads or flips the
// configuration's double-click switch, 3074 fills the box list from `boxes`, a sent 3062 (token, 1) starts a save
// that ends on a later message: the layout registered in the layout settings (files only when asked), 3062 back
// to the settings window with the new name, and the answer with the token; a sent 3063 (token, name) starts an
// apply whose outcome comes the same way. Messages that carry an address are honoured only when they came through
// the marked send.
class standin_desk {
 public:
  standin_desk() {
    hwnd_ = test_support::make_plain_window(L"settings_test_standin_desk", &proc);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    frame::app_module().set_desk_hwnd(hwnd_);
  }
  ~standin_desk() {
    frame::app_module().set_desk_hwnd(nullptr);
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }
  standin_desk(const standin_desk&) = delete;
  standin_desk& operator=(const standin_desk&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The messages of a number, in order.
  std::vector<desk_message> of(UINT msg) const {
    std::vector<desk_message> out;
    for (const desk_message& m : messages)
      if (m.msg == msg) out.push_back(m);
    return out;
  }

  std::vector<desk_message> messages;
  // Called first for each private message (a test looks at the state the sender left).
  std::function<void(UINT msg)> on_message;
  frame::box_list boxes;
  // The look lists it answers (3055, 3093), and the records it was sent (3049, 3094), in order.
  frame::box_theme_map box_looks;
  frame::icon_theme_map icon_looks;
  std::vector<frame::box_theme> applied_box;
  std::vector<frame::icon_theme> applied_icon;
  // The name of the next layout it saves; with `make_layout_files`, its three files are written too.
  std::wstring next_layout_name = L"20261214101500";
  bool make_layout_files = false;
  // How an apply (3063) goes, as the desk tells it: with `apply_answer` kLayoutApplyStarted it answers that the
  // layout is being read, and later (a posted message of its own, as the desk's worker answers) sends the settings
  // window `apply_outcome` with the page's token; any other answer (0: refused) is given at once and nothing later.
  LRESULT apply_answer = frame::kLayoutApplyStarted;
  LRESULT apply_outcome = frame::kLayoutApplied;
  // The applies started and not answered yet (their tokens).
  std::vector<WPARAM> applies_under_way;
  // How a save asked by the layout page (3062, lParam 1) goes, as the desk tells it: it answers that the save
  // started, and later (a posted message of its own, as the desk's worker answers) sends the settings window the
  // row (when saved) and this answer with the page's token. 0: it answers 0 at once (no desk to save).
  LRESULT save_answer = frame::kLayoutSaved;
  // The saves started and not answered yet (their tokens).
  std::vector<WPARAM> saves_under_way;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<standin_desk*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg >= frame::kFirstPrivateMessage && msg <= frame::kLastPrivateMessage) {
      return self->on_private(msg, wparam, lparam);
    }
    if (self && msg == kSaveDone) {
      self->finish_save();
      return 0;
    }
    if (self && msg == kApplyDone) {
      self->finish_apply();
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  LRESULT on_private(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (on_message) on_message(msg);
    desk_message m;
    m.msg = msg;
    m.wparam = wparam;
    m.lparam = lparam;
    const bool carries = (msg == frame::kMsgDoubleClickSwitch && wparam == 0) || msg == frame::kMsgApplyLayout ||
                         msg == frame::kMsgCategoryBoxes || msg == frame::kMsgBoxLooks ||
                         msg == frame::kMsgApplyBoxLook || msg == frame::kMsgIconLooks ||
                         msg == frame::kMsgApplyIconLook;
    if (carries) m.marked = frame::marked_pointer_allowed(lparam);
    const frame::configure& config = frame::configure::instance();
    switch (msg) {
      case frame::kMsgDoubleClickSwitch:
        if (wparam != 0) {
          const bool on = config.dclick();
          config.set_dclick(!on);
          if (!on) config.set_dclicktip(true);
        } else if (m.marked) {
          *reinterpret_cast<unsigned char*>(lparam) = config.dclick() ? 1 : 0;
        }
        break;
      case frame::kMsgCategoryBoxes:
        if (m.marked) {
          auto* list = reinterpret_cast<frame::box_list*>(lparam);
          for (const auto& [id, entry] : boxes) list->emplace(id, entry);
        }
        break;
      case frame::kMsgApplyLayout:
        if (m.marked) m.text = reinterpret_cast<const wchar_t*>(lparam);
        break;
      case frame::kMsgBoxLooks:
        if (m.marked) {
          auto* map = reinterpret_cast<frame::box_theme_map*>(lparam);
          for (const auto& [id, look] : box_looks) map->emplace(id, look);
        }
        break;
      case frame::kMsgIconLooks:
        if (m.marked) {
          auto* map = reinterpret_cast<frame::icon_theme_map*>(lparam);
          for (const auto& [id, look] : icon_looks) map->emplace(id, look);
        }
        break;
      case frame::kMsgApplyBoxLook:
        if (m.marked) applied_box.push_back(*reinterpret_cast<const frame::box_theme*>(lparam));
        break;
      case frame::kMsgApplyIconLook:
        if (m.marked) applied_icon.push_back(*reinterpret_cast<const frame::icon_theme*>(lparam));
        break;
      default:
        break;
    }
    messages.push_back(m);
    if (msg == frame::kMsgSaveLayout && lparam == 1) {
      if (save_answer == 0) return 0;
      saves_under_way.push_back(wparam);
      ::PostMessageW(hwnd_, kSaveDone, 0, 0);
      return frame::kLayoutSaveStarted;
    }
    if (msg == frame::kMsgApplyLayout && m.marked && apply_answer == frame::kLayoutApplyStarted) {
      applies_under_way.push_back(wparam);
      ::PostMessageW(hwnd_, kApplyDone, 0, 0);
    }
    return msg == frame::kMsgApplyLayout ? (m.marked ? apply_answer : frame::kLayoutRefused) : 0;
  }

  static constexpr UINT kSaveDone = WM_APP + 1;
  static constexpr UINT kApplyDone = WM_APP + 2;

  void finish_apply() {
    if (applies_under_way.empty()) return;
    const WPARAM token = applies_under_way.front();
    applies_under_way.erase(applies_under_way.begin());
    if (HWND settings = settings::find_setting_wnd())
      win::send_own(settings, frame::kMsgLayoutApplyAnswer, token, apply_outcome);
  }

  void finish_save() {
    if (saves_under_way.empty()) return;
    const WPARAM token = saves_under_way.front();
    saves_under_way.erase(saves_under_way.begin());
    if (save_answer == frame::kLayoutSaved) save_layout(token);
    if (HWND settings = settings::find_setting_wnd())
      win::send_own(settings, frame::kMsgLayoutSaveAnswer, token, save_answer);
  }

  void save_layout(WPARAM token) {
    std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
    if (make_layout_files) {
      ::SHCreateDirectoryExW(nullptr, layouts->folder().c_str(), nullptr);
      write(layouts->backup_path(next_layout_name));
      write(layouts->image_path(next_layout_name));
    }
    layouts->add(next_layout_name, std::wstring(), true);
    if (HWND settings = settings::find_setting_wnd())
      frame::send_with_pointer(settings, frame::kMsgSaveLayout, token, next_layout_name.c_str());
  }
  static void write(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) ::CloseHandle(f);
  }

  HWND hwnd_ = nullptr;
};

// A stand-in for the message window, set in the module: records the private messages it gets (sent or posted) and
// answers 3061 with `hotkey_answer` (0 taken, E_FAIL refused); a taken key is stored as the message window does.
class standin_msg_wnd {
 public:
  standin_msg_wnd() {
    hwnd_ = test_support::make_plain_window(L"settings_test_standin_msg", &proc);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    frame::app_module().set_msg_hwnd(hwnd_);
  }
  ~standin_msg_wnd() {
    frame::app_module().set_msg_hwnd(nullptr);
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }
  standin_msg_wnd(const standin_msg_wnd&) = delete;
  standin_msg_wnd& operator=(const standin_msg_wnd&) = delete;
  HWND hwnd() const { return hwnd_; }

  std::vector<desk_message> messages;
  LRESULT hotkey_answer = 0;
  // Hot key id -> the answer to 3061's question why its stored key is not in force.
  std::map<int, LRESULT> not_in_force;
  LRESULT double_alt_answer = 0;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<standin_msg_wnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg >= frame::kFirstPrivateMessage && msg <= frame::kLastPrivateMessage) {
      // Asked why a stored key is not in force (a page being built): changes nothing.
      if (msg == frame::kMsgHotkey && lparam == frame::kHotkeyAskState) {
        auto it = self->not_in_force.find(static_cast<int>(wparam));
        return it == self->not_in_force.end() ? 0 : it->second;
      }
      desk_message m;
      m.msg = msg;
      m.wparam = wparam;
      m.lparam = lparam;
      self->messages.push_back(m);
      if (msg == frame::kMsgDoubleAlt) return self->double_alt_answer;
      if (msg != frame::kMsgHotkey) return 0;
      if (self->hotkey_answer != 0) return self->hotkey_answer;
      const frame::configure& config = frame::configure::instance();
      const int code = static_cast<int>(lparam);
      if (code != -1) {
        if (wparam == 1001) config.set_quick_hotkey(code);
        if (wparam == 1002) config.set_peek_hotkey(code);
        if (wparam == 1003) config.set_organize_hotkey(code);
      }
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
};

// The settings window's outside world, recorded; each answer can be set. Left alone, the folder test, the copy
// and the work areas are the program's own.
class recording_services : public settings::Isetting_services {
 public:
  void open_url(HWND owner, const std::wstring& url) override { urls.push_back({owner, url}); }
  std::wstring pick_folder(HWND) override {
    ++picks;
    return picked_folder;
  }
  std::wstring pick_picture(HWND) override {
    ++picture_picks;
    return picked_picture;
  }
  bool copy_folder(HWND owner, const std::wstring& folder, const std::wstring& into) override {
    copies.push_back({folder, into});
    if (copy_answer) return *copy_answer;
    return settings::program_setting_services()->copy_folder(owner, folder, into);
  }
  bool folder_writable(const std::wstring& folder) override {
    if (writable_answer) return *writable_answer;
    return settings::program_setting_services()->folder_writable(folder);
  }
  // Asked off the window's thread: a folder on a share that stops answering, while `folder_hold` is set and not
  // signalled (at most 20 s).
  bool folder_there(const std::wstring& folder) override {
    folder_thread = ::GetCurrentThreadId();
    ++folder_looks;
    if (folder_hold) ::WaitForSingleObject(folder_hold.get(), 20000);
    return Isetting_services::folder_there(folder);
  }
  void open_update(HWND parent, bool show) override { updates.push_back({parent, show}); }
  bool d2d_available() override { return d2d; }
  RECT work_area_of_point(POINT pt) override {
    for (const RECT& area : work_areas)
      if (::PtInRect(&area, pt)) return area;
    return work_areas.empty() ? settings::program_setting_services()->work_area_of_point(pt) : work_areas.front();
  }

  std::vector<std::pair<HWND, std::wstring>> urls;
  std::wstring picked_folder;
  int picks = 0;
  std::wstring picked_picture;
  int picture_picks = 0;
  std::optional<bool> copy_answer;
  std::vector<std::pair<std::wstring, std::wstring>> copies;
  std::optional<bool> writable_answer;
  win::unique_handle folder_hold;
  std::atomic<int> folder_looks{0};
  std::atomic<DWORD> folder_thread{0};
  std::vector<std::pair<HWND, bool>> updates;
  bool d2d = true;
  std::vector<RECT> work_areas;  // the monitors' work areas (their rectangles say which point is on which)
};

// Works the real settings window.
class page_driver {
 public:
  // Opens the window owned by the stand-in desk at a screen point (or without one). The clicks and keys go
  // straight to the window, so what other test processes do with the foreground is kept from it.
  HWND open(HWND owner, const POINT* at) {
    hwnd_ = settings::open_setting_wnd(owner, at);
    // A tip is read after the click that showed it: on a busy machine that can take longer than its two seconds.
    // The tests that watch a tip go hand the window its tick (win::make_timer_due).
    if (window()) window()->set_tip_ms(10 * 60 * 1000);
    focus_guard_.attach(hwnd_);
    pump();
    return hwnd_;
  }
  HWND hwnd() const { return hwnd_; }
  settings::setting_wnd* window() const {
    return static_cast<settings::setting_wnd*>(ui::Window::FromHWND(hwnd_));
  }
  // Shows a page by its entry in the page selector ("general", "category", "boxtheme", "icontheme", "layout",
  // "topbox", "advanced", "proxy", "about").
  void show_page(const std::wstring& page) {
    click(L"nav_" + page);
    layout();
  }
  void layout() {
    if (window()) window()->EnsureLayout();
  }
  ui::Control* find(const std::wstring& name) {
    layout();
    return window() ? window()->FindControl(name) : nullptr;
  }
  template <class T>
  T* find_as(const std::wstring& name) {
    return dynamic_cast<T*>(find(name));
  }
  // A left click at the control's centre.
  void click(const std::wstring& name) {
    ui::Control* c = find(name);
    ASSERT_NE(c, nullptr) << std::string(name.begin(), name.end());
    click(c);
  }
  // Without `then_pump` what the click posted stays in the queue (a test sees that it was posted).
  void click(ui::Control* c, bool then_pump = true) {
    layout();
    const LPARAM at = point_of(c);
    ::SendMessageW(hwnd_, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
    if (then_pump) pump();
  }
  void double_click(ui::Control* c) {
    layout();
    const LPARAM at = point_of(c);
    ::SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
    ::SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
    pump();
  }
  bool ticked(const std::wstring& name) {
    auto* box = find_as<ui::CheckBox>(name);
    return box && box->IsSelected();
  }
  // Opens a combo box's list and clicks one of its entries (by index); the list closes again.
  void choose(ui::Combo* combo, int index) {
    ASSERT_NE(combo, nullptr);
    // The list closes when another window becomes active: another test process's window must not close it.
    click(combo, false);
    ASSERT_TRUE(combo->IsDroppedDown());
    HWND drop = combo->GetDropDownHwnd();
    test_support::focus_guard guard(drop);
    pump();
    ASSERT_TRUE(combo->IsDroppedDown()) << "list: " << guard.seen() << "\nwindow: " << focus_guard_.seen();
    ui::Window* popup = ui::Window::FromHWND(drop);
    ASSERT_NE(popup, nullptr);
    popup->EnsureLayout();
    ui::Control* entry = combo->GetItem(static_cast<size_t>(index));
    ASSERT_NE(entry, nullptr);
    const RECT& r = entry->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(drop, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(drop, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(test_support::pump_until([&] { return !combo->IsDroppedDown(); }));
  }
  void choose(const std::wstring& combo, int index) { choose(find_as<ui::Combo>(combo), index); }
  // Clicks into a field, clears it and types the text (nothing committed yet).
  void type_into(ui::Control* field, const std::wstring& text) {
    ASSERT_NE(field, nullptr);
    click(field);
    ::SendMessageW(hwnd_, WM_CHAR, 0x01, 0);  // Ctrl+A
    ::SendMessageW(hwnd_, WM_CHAR, 0x08, 0);  // Backspace
    type(text);
  }
  void type_into(const std::wstring& name, const std::wstring& text) { type_into(find(name), text); }
  void type(const std::wstring& text) {
    for (wchar_t c : text) ::SendMessageW(hwnd_, WM_CHAR, c, 0);
    pump();
  }
  void press_enter() {
    ::SendMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 0);
    ::SendMessageW(hwnd_, WM_KEYUP, VK_RETURN, 0);
    pump();
  }
  // Moves the focus away with a click on the window's title, which takes no focus.
  void move_focus() { click(L"title"); }
  void close() {
    click(L"closebtn");
    pump_until_closed();
  }
  void pump_until_closed() {
    test_support::pump_until([&] { return !::IsWindow(hwnd_); });
  }
  static void pump() { test_support::pump_pending(); }

 private:
  static LPARAM point_of(const ui::Control* c) {
    const RECT& r = c->GetPos();
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  HWND hwnd_ = nullptr;
  test_support::focus_guard focus_guard_;
};

// The settings window on the program's archive in English, with the stand-in desk and message windows and
// recorded services; the settings centre loaded from the test's own registry.
// Whether a control shows its whole text as laid out now: on one line within its width, or wrapped within its
// height (a text cut by an ellipsis is not read whole).
inline bool shows_whole_text(page_driver& driver, ui::Control* c) {
  driver.layout();
  const RECT& r = c->GetPos();
  const RECT& pad = c->GetTextPadding();
  const int width = r.right - r.left - pad.left - pad.right, height = r.bottom - r.top - pad.top - pad.bottom;
  HFONT font = ui::GlobalManager::GetFont(c->GetFont());
  if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  const UINT style = c->GetTextStyle();
  if (ui::Render::MeasureText(c->GetText(), font, style | DT_SINGLELINE, 0).cx <= width) return true;
  if (style & DT_SINGLELINE) return false;
  return ui::Render::MeasureText(c->GetText(), font, style | DT_WORDBREAK, width).cy <= height;
}

class settings_window_test : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::init_ui(L"en-US");
    services_ = std::make_shared<recording_services>();
    settings::set_setting_services(services_);
    frame::app_module().version = L"1.2.3.4";
  }
  void TearDown() override {
    if (HWND w = settings::find_setting_wnd()) ::DestroyWindow(w);
    test_support::pump_pending();
    settings::set_setting_services(nullptr);
    frame::uninit_ui();
  }
  // Loads the settings centre (after a test prepared the registry) and opens the window at a point.
  HWND open(POINT at = POINT{400, 300}) {
    frame::scenter::instance().load(frame::scenter::kAll);
    return driver_.open(desk_.hwnd(), &at);
  }

  // docs/shots: the window as it shows now, written to TESSARINE_SHOT_DIR\<name> only when that is set.
  void shot_if_asked(const wchar_t* name) {
    const wchar_t* dir = _wgetenv(L"TESSARINE_SHOT_DIR");
    if (!dir || !*dir) return;
    driver_.layout();
    ::RedrawWindow(driver_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(test_support::save_window_png(driver_.hwnd(), std::wstring(dir) + L"\\" + name));
  }

  std::shared_ptr<recording_services> services_;
  standin_desk desk_;
  standin_msg_wnd msg_;
  page_driver driver_;
};

}  // namespace settings_test
