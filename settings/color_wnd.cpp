/*
 * Lets the user pick a colour from a window of swatches. show destroys a picker this process still
 * has open, creates a new one and keeps the callback; InitWindow wires the swatches, and a click
 * reports its colour and closes the window.
 */
#include "settings/color_wnd.h"

#include "ui/box.h"
#include "ui/global_manager.h"

namespace settings {

namespace {

constexpr UINT kIconResource = 107;

}  // namespace

// Other processes can have windows of this class, so the process id decides.
HWND color_wnd::find() {
  const DWORD self = ::GetCurrentProcessId();
  for (HWND w = ::FindWindowExW(nullptr, nullptr, k_color_wnd_class, nullptr); w;
       w = ::FindWindowExW(nullptr, w, k_color_wnd_class, nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid == self) return w;
  }
  return nullptr;
}

HWND color_wnd::show(HWND owner, callback on_pick) {
  if (HWND open = find()) ::DestroyWindow(open);
  auto* window = new color_wnd();
  std::weak_ptr<void> alive = window->GetWeakFlag();
  HWND hwnd = window->Create(owner, L"", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0, true);
  if (!hwnd) {
    // A failed Create may have deleted the object already; the weak flag tells, so it is not
    // deleted twice.
    if (!alive.expired()) delete window;
    return nullptr;
  }
  window->CenterWindow();
  window->on_pick_ = std::move(on_pick);
  window->ShowWindow(true, true);
  return hwnd;
}

void color_wnd::InitWindow() {
  SetIcon(kIconResource);
  auto* swatches = dynamic_cast<ui::Box*>(FindControl(L"tb_color"));
  if (!swatches) return;
  for (size_t i = 0; i < swatches->GetCount(); ++i) {
    ui::Control* swatch = swatches->GetItemAt(i);
    swatch->AttachClick([this, swatch](const ui::EventArgs&) { return on_color(swatch); });
  }
}

bool color_wnd::on_color(ui::Control* swatch) {
  if (on_pick_) {
    std::uint32_t colour = 0;
    if (!ui::GlobalManager::GetTextColor(swatch->GetBkColorName(), colour)) colour = 0;
    on_pick_(colour);
  }
  // Posted, so the click handler returns before the window and its swatches go.
  post_message(WM_CLOSE, 0, 0);
  return true;
}

void color_wnd::Close(UINT code) {
  if (HWND owner = GetHWND() ? ::GetWindow(GetHWND(), GW_OWNER) : nullptr) {
    ::EnableWindow(owner, TRUE);
    // SetFocus works only on windows attached to the calling thread's message queue.
    if (::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId()) ::SetFocus(owner);
  }
  WindowImplBase::Close(code);
}

}  // namespace settings
