/*
 * Builds a heap-allocated message box window, fills the skin's controls from the caller's strings
 * and delivers one answer through a callback. The show function creates the window, applies texts
 * and visibility, then sizes, places and displays it, in that order. Buttons and closing messages
 * all lead into Close, where the first answer wins. The link provider is shared by all boxes, not
 * owned by one.
 */
#include "frame/msgbox.h"

#include <shellapi.h>

#include <utility>

#include "ui/box.h"

namespace frame {

namespace {

constexpr UINT k_icon_resource = 107;

// The function-local static is constructed on first use, so the provider can be installed at any
// point during start-up. Returning a reference lets the setter and the readers work on the same
// object.
std::function<std::wstring()>& link_provider() {
  static std::function<std::wstring()> provider;
  return provider;
}

bool is_web_link(const std::wstring& link) {
  return link.rfind(L"https://", 0) == 0 || link.rfind(L"http://", 0) == 0;
}

}  // namespace

void msgbox::set_site_link(std::function<std::wstring()> provider) { link_provider() = std::move(provider); }

std::wstring msgbox::site_link() { return link_provider() ? link_provider()() : std::wstring(); }

HWND msgbox::show(HWND owner, const POINT* anchor, result_callback callback, bool modal, const std::wstring& big_text,
                  const std::wstring& small_text, const std::wstring& title, const std::wstring& yes_text,
                  const std::wstring& no_text, const std::wstring& not_again_text, const std::wstring& yes_class,
                  const std::wstring& no_class, const std::wstring& window_text) {
  auto* box = new msgbox();
  // Taken before Create, because a failed creation may already have destroyed the box; the expired
  // flag then prevents a second delete.
  std::weak_ptr<void> alive = box->GetWeakFlag();
  HWND hwnd = box->Create(owner, window_text, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0, true);
  if (hwnd == nullptr) {
    if (!alive.expired()) delete box;  // the window never got as far as its final message
    return nullptr;
  }
  if (auto* c = box->FindControl(L"title")) c->SetText(title);
  if (auto* c = box->FindControl(L"lb_bigger")) c->SetText(big_text);
  if (auto* c = box->FindControl(L"lb_smaller")) c->SetText(small_text);
  const std::pair<const wchar_t*, const std::wstring*> buttons[] = {{L"btn_yes", &yes_text}, {L"btn_no", &no_text}};
  for (const auto& [name, text] : buttons) {
    ui::Control* c = box->FindControl(name);
    if (!c) continue;
    if (!text->empty()) c->SetText(*text);
    c->SetVisible(!text->empty());
  }
  if (!yes_class.empty())
    if (auto* c = box->FindControl(L"btn_yes")) c->SetClass(yes_class);
  if (!no_class.empty())
    if (auto* c = box->FindControl(L"btn_no")) c->SetClass(no_class);
  if (box->not_again_) {
    if (!not_again_text.empty()) box->not_again_->SetText(not_again_text);
    box->not_again_->SetVisible(!not_again_text.empty());
  }
  // Needs the final texts and visibility to measure, and must precede centring, which depends on
  // the final size.
  box->fit_height();
  if (anchor) box->CenterOnWorkAreaOf(*anchor);
  else box->CenterWindow();
  box->callback_ = std::move(callback);
  if (modal) box->ShowModalFake(owner);
  else box->ShowWindow(true, true);
  return hwnd;
}

void msgbox::InitWindow() {
  SetIcon(k_icon_resource);
  if (auto* feedback = FindControl(L"btn_feedback")) {
    // Visibility is settled here once per box, whereas the link itself is fetched anew at each
    // click.
    if (link_provider()) {
      feedback->AttachClick([this](const ui::EventArgs&) {
        const std::wstring link = site_link();
        if (is_web_link(link)) ::ShellExecuteW(GetHWND(), L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return true;
      });
    } else {
      feedback->SetVisible(false);
    }
  }
  if (auto* yes = FindControl(L"btn_yes")) yes->AttachClick([this](const ui::EventArgs&) {
      Close(IDYES);
      return true;
    });
  if (auto* no = FindControl(L"btn_no")) no->AttachClick([this](const ui::EventArgs&) {
      Close(IDNO);
      return true;
    });
  not_again_ = dynamic_cast<ui::CheckBox*>(FindControl(L"cb_not_again"));
}

void msgbox::fit_height() {
  auto* root = dynamic_cast<ui::Box*>(GetRoot());
  if (!root || !GetHWND()) return;
  RECT wr{};
  ::GetWindowRect(GetHWND(), &wr);
  // Measures at the current width with 16383 as a practically unlimited height; the window only
  // ever grows.
  const SIZE need = root->MeasureContent(SIZE{wr.right - wr.left, 0x3FFF});
  if (need.cy > wr.bottom - wr.top) Resize(wr.right - wr.left, need.cy);
}

void msgbox::Close(UINT code) {
  if (close_started_) return;
  close_started_ = true;
  // The owner comes back first, so that the callback may open another box over it.
  RestoreOwner();
  if (GetHWND()) ::ShowWindow(GetHWND(), SW_HIDE);
  const bool not_again = not_again_ && not_again_->IsSelected();
  if (callback_) {
    // Moved into a local first, so the member is already empty while the callback runs.
    result_callback callback = std::move(callback_);
    callback_ = nullptr;
    callback(static_cast<int>(code), not_again);
  }
  WindowImplBase::Close(code);
}

LRESULT msgbox::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // A close that does not come through Close (Alt+F4, the system menu) and Esc answer as the close button.
  if ((msg == WM_CLOSE && !close_started_) || (msg == WM_KEYDOWN && wparam == VK_ESCAPE)) {
    Close(IDCLOSE);
    return 0;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

}  // namespace frame
