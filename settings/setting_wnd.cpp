#include "settings/setting_wnd.h"

#include <algorithm>

#include "frame/app_paths.h"
#include "frame/module.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "settings/page_binding.h"
#include "settings/setting_services.h"
#include "ui/box.h"
#include "ui/markup.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace settings {

namespace {

// A name the desk sends is a layout name (14 digits); anything longer than a path is not read further.
constexpr size_t kMaxNameLength = MAX_PATH;

}  // namespace

HWND find_setting_wnd() {
  const DWORD self = ::GetCurrentProcessId();
  for (HWND w = ::FindWindowExW(nullptr, nullptr, k_setting_wnd_class, nullptr); w;
       w = ::FindWindowExW(nullptr, w, k_setting_wnd_class, nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid == self) return w;
  }
  return nullptr;
}

HWND open_setting_wnd(HWND parent, const POINT* at) {
  if (HWND open = find_setting_wnd()) {
    if (::IsIconic(open)) ::ShowWindow(open, SW_RESTORE);
    frame::force_foreground(open);
    return open;
  }
  auto* window = new setting_wnd();
  std::weak_ptr<void> alive = window->GetWeakFlag();
  HWND hwnd = window->Create(parent, text_of(L"STRID_DESK_SETTING"),
                             WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0, true);
  if (!hwnd) {
    if (!alive.expired()) delete window;  // it never got as far as its final message
    return nullptr;
  }
  if (at) {
    RECT wr{};
    ::GetWindowRect(hwnd, &wr);
    const RECT work = setting_services().work_area_of_point(*at);
    const POINT corner = ui::CenterRectInArea(SIZE{wr.right - wr.left, wr.bottom - wr.top}, work, work);
    ::SetWindowPos(hwnd, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    window->CenterWindow();
  }
  window->ShowWindow(true, true);
  return hwnd;
}

void close_setting_wnd() {
  if (HWND open = find_setting_wnd()) ::DestroyWindow(open);
}

setting_wnd::setting_wnd()
    : general_(*this),
      category_(*this),
      layout_(*this),
      proxy_(*this),
      about_(*this),
      topbox_(*this),
      advanced_(*this),
      box_theme_(*this),
      icon_theme_(*this),
      hotkeys_(*this) {}

setting_wnd::~setting_wnd() = default;

HWND setting_wnd::desk_hwnd() const { return frame::app_module().desk_hwnd(); }

void setting_wnd::InitWindow() {
  SetIcon(kIconResource);
  bind_click(*this, L"btn_feedback", [this] { setting_services().open_url(GetHWND(), frame::make_contact_url()); });
  // The pages, in the order of their containers; the look sub-pages come after the category page.
  add_lazy_page({L"vgeneral", L"setting/general.xml", true, [this] { return general_.build(); }});
  add_lazy_page({L"vcategory", L"setting/category.xml", false, [this] { return category_.build(); }});
  init_theme_pages();
  const page_def pages[] = {
      {L"vlayout", L"setting/layout.xml", false, [this] { return layout_.build(); }},
      {L"vtopbox", L"setting/topbox.xml", false, [this] { return topbox_.build(); }},
      {L"vadvanced", L"setting/advanced.xml", false, [this] { return advanced_.build(); }},
      {L"vproxy", L"setting/proxy.xml", false, [this] { return proxy_.build(); }},
      {L"vabout", L"setting/about.xml", false, [this] { return about_.build(); }},
  };
  for (const page_def& page : pages) add_lazy_page(page);
}

void setting_wnd::init_theme_pages() {
  if (font_names_.empty()) font_names_ = installed_font_names();
  add_lazy_page({L"vboxtheme", L"setting/box_theme.xml", false, [this] { return box_theme_.build(); }});
  add_lazy_page({L"vicontheme", L"setting/icon_theme.xml", false, [this] { return icon_theme_.build(); }});
}

void setting_wnd::add_lazy_page(const page_def& page) {
  auto* container = dynamic_cast<ui::Box*>(FindControl(page.container));
  if (!container) return;
  // The first time the page is shown (its container gets a place), its layout is loaded and bound.
  auto build = [this, container, page] {
    if (container->GetCount() > 0) return;
    ui::Box* box = page.plain_box ? new ui::Box() : new ui::VBox();
    ui::WindowBuilder().Fill(box, page.layout, {}, this);
    container->Add(box);
    built_.push_back(page.container);
    page.bind();
  };
  container->AttachResize([build](const ui::EventArgs&) {
    build();
    return true;
  });
  // The page on show when the window opens has its place already.
  const RECT& at = container->GetPos();
  if (container->IsReallyVisible() && at.right > at.left && at.bottom > at.top) build();
}

bool setting_wnd::page_built(const std::wstring& container) const {
  return std::find(built_.begin(), built_.end(), container) != built_.end();
}

void setting_wnd::Close(UINT code) {
  if (HWND owner = GetHWND() ? ::GetWindow(GetHWND(), GW_OWNER) : nullptr) {
    ::EnableWindow(owner, TRUE);
    if (::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId()) ::SetFocus(owner);
  }
  WindowImplBase::Close(code);
}

void setting_wnd::show_tip(const wchar_t* text) {
  if (text) show_tip_in(L"lb_general_tips", text);
}

void setting_wnd::show_tip_in(const wchar_t* label, const std::wstring& text) {
  ui::Control* tip = FindControl(label);
  if (!tip || !GetHWND()) return;
  if (!tip_label_.empty() && tip_label_ != label)
    if (ui::Control* old = FindControl(tip_label_)) old->SetVisible(false);
  tip->SetText(text);
  tip->SetVisible(true);
  tip_label_ = label;
  win::start_timer(GetHWND(), kTipTimer, tip_ms_);  // again: two seconds from now
}

void setting_wnd::refresh_hotkey_labels(int hotkey_id, int code) { hotkeys_.refresh(hotkey_id, code); }

void setting_wnd::save_rules() {
  category_.commit_edit();
  frame::scenter::instance().category()->save();
}

void setting_wnd::on_saved_layout(LPARAM lparam) {
  // Only the program's own send on this thread, with the address marked, is read (not a post, not another
  // thread or process).
  if (!frame::marked_pointer_allowed(lparam)) return;
  const auto* name = reinterpret_cast<const wchar_t*>(lparam);
  layout_.on_layout_saved(std::wstring(name, wcsnlen(name, kMaxNameLength)));
}

LRESULT setting_wnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
    case WM_DESTROY:
      // However the window goes (its close button, the system menu, Alt+F4, or destroyed with its owner), the
      // rules the category page kept back are stored.
      save_rules();
      break;
    case WM_ENDSESSION:
      if (wparam) save_rules();
      break;
    case WM_TIMER:
      if (wparam == kTipTimer) {
        win::stop_timer(GetHWND(), kTipTimer);
        if (ui::Control* tip = FindControl(tip_label_)) tip->SetVisible(false);
        return 0;
      }
      if (wparam == kServiceTimer) {
        general_.check_service_copy();
        return 0;
      }
      break;
    case frame::kMsgHotkey:
      // Only this window's own hot key edit tells it of a new key (another program's send or post, a notice
      // included, shows nothing).
      if (win::is_own_message(GetHWND(), msg, wparam, lparam)) {
        refresh_hotkey_labels(static_cast<int>(wparam), static_cast<int>(lparam));
      }
      break;
    case frame::kMsgSaveLayout:
      on_saved_layout(lparam);
      break;
    case frame::kMsgLayoutSaveAnswer:
      // Only the desk's own send (a post or another thread's send changes nothing).
      if (win::is_own_message(GetHWND(), msg, wparam, lparam)) layout_.on_save_answered(wparam, lparam);
      return 0;
    case frame::kMsgLayoutApplyAnswer:
      // The same for an apply.
      if (win::is_own_message(GetHWND(), msg, wparam, lparam)) layout_.on_apply_answered(wparam, lparam);
      return 0;
    case kMsgPictureChecked:
      box_theme_.on_picture_checked(wparam);
      return 0;
    case kMsgLayoutFolderLooked:
      layout_.on_folder_looked(wparam);
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

}  // namespace settings
