#include "ui/combo.h"

#include <algorithm>

#include "ui/attributes.h"
#include "ui/global_manager.h"
#include "ui/render.h"
#include "ui/window.h"

namespace ui {

// The pop-up window of an open combo: a borderless tool window under the combo whose root is the combo's list. It
// never takes the activation, so the combo keeps the focus and the keys (the arrows move the selection, Enter, Esc
// and F4 close the list); the list closes when an entry was clicked and when the combo loses the focus (a click
// elsewhere, another program). It closes by posting itself WM_CLOSE, so that no handler runs in a window that is
// going, and gives the list back on its way out.
class ComboDropWnd : public Window {
 public:
  explicit ComboDropWnd(Combo* combo) : combo_(combo) {}
  std::wstring GetWindowClassName() const override { return L"_cls_combo_drop_"; }

  bool Open(HWND owner, const RECT& screen_rect, ListBox* list) {
    if (!Create(owner, L"", WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, false,
                screen_rect)) {
      return false;
    }
    AttachRoot(list);
    ::ShowWindow(GetHWND(), SW_SHOWNOACTIVATE);
    EnsureLayout();
    list->EnsureVisible(list->GetCurSel());
    return true;
  }
  void Detach() { combo_ = nullptr; }
  void CloseLater() {
    if (GetHWND() && !closing_) {
      closing_ = true;
      ::ShowWindow(GetHWND(), SW_HIDE);
      post_message(WM_CLOSE, 0, 0);
    }
  }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    switch (msg) {
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_ACTIVATE:
        // Another program taking the activation closes the list. The list never takes it itself; if the system
        // hands it over for a moment anyway, its return to a window of this window's thread changes nothing (a
        // click on one of them closes the list by the combo's loss of focus).
        if (LOWORD(wparam) == WA_INACTIVE) {
          const HWND next = reinterpret_cast<HWND>(lparam);
          if (!next || ::GetWindowThreadProcessId(next, nullptr) != ::GetCurrentThreadId()) CloseLater();
        }
        break;
      case WM_KEYDOWN:
        if (wparam == VK_ESCAPE || wparam == VK_RETURN || wparam == VK_F4) {
          CloseLater();
          return 0;
        }
        break;
      case WM_DESTROY: {
        Control* list = DetachRoot();
        if (combo_) combo_->TakeBackList(static_cast<ListBox*>(list));
        else delete list;
        combo_ = nullptr;
        break;
      }
      default:
        break;
    }
    return Window::HandleMessage(msg, wparam, lparam);
  }
  void OnFinalMessage(HWND) override { delete this; }

 private:
  Combo* combo_;
  bool closing_ = false;
};

Combo::Combo() : list_(std::make_unique<ListBox>()), list_raw_(list_.get()) {
  text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  drop_height_ = GlobalManager::ScaleInt(300);
  list_raw_->SetBkColor(0xFFFFFFFF);
  // The combo shows the entry selected, whichever way it was selected.
  list_raw_->AttachEvent(kEventSelect, [this](const EventArgs&) {
    ShowSelectedText();
    return true;
  });
  // A click on an entry of the open list closes it once the entry is selected.
  list_raw_->AttachBubbledEvent(kEventClick, [this](const EventArgs&) {
    if (drop_) drop_->CloseLater();
    return true;
  });
}

Combo::~Combo() {
  if (drop_) {
    ComboDropWnd* drop = drop_;
    drop_ = nullptr;
    drop->Detach();  // the pop-up deletes the list it holds
    if (::IsWindow(drop->GetHWND())) ::DestroyWindow(drop->GetHWND());
  }
}

void Combo::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  if (name == L"dropboxheight") {
    if (ParseInt(value, n) && n > 0) drop_height_ = GlobalManager::ScaleInt(n);
  } else {
    Box::SetAttribute(name, value);
  }
}

bool Combo::AddAt(Control* control, size_t index) { return list_raw_->AddAt(control, index); }
bool Combo::Remove(Control* control) { return list_raw_->Remove(control); }
bool Combo::RemoveAt(size_t index) {
  const bool removed = list_raw_->RemoveAt(index);
  ShowSelectedText();
  return removed;
}
void Combo::RemoveAll() {
  list_raw_->RemoveAll();
  ShowSelectedText();
}

bool Combo::SelectItem(int index, bool trigger_event) {
  if (!list_raw_->SelectItem(index, false, trigger_event)) return false;
  ShowSelectedText();
  return true;
}

void Combo::ShowSelectedText() {
  Control* selected = list_raw_->GetCurSelItem();
  SetText(selected ? selected->GetText() : std::wstring());
}

HWND Combo::GetDropDownHwnd() const { return drop_ ? drop_->GetHWND() : nullptr; }

bool Combo::ShowDropDown() {
  if (drop_ || !window_ || !window_->GetHWND() || !list_) return false;
  POINT corner{rect_.left, rect_.bottom};
  ::ClientToScreen(window_->GetHWND(), &corner);
  const int width = std::max(1, static_cast<int>(rect_.right - rect_.left));
  const int border = 2 * ::GetSystemMetrics(SM_CYBORDER);
  const SIZE content = list_->MeasureContent(SIZE{width - border, 0x3FFF});
  const int height = std::clamp(static_cast<int>(content.cy) + border, GlobalManager::ScaleInt(8) + border,
                                std::max(drop_height_, GlobalManager::ScaleInt(8) + border));
  RECT rc{corner.x, corner.y, corner.x + width, corner.y + height};
  const RECT work = WorkAreaOfPoint(corner);
  if (rc.bottom > work.bottom) {  // no room below: open above the combo
    POINT top{rect_.left, rect_.top};
    ::ClientToScreen(window_->GetHWND(), &top);
    rc.top = top.y - height;
    rc.bottom = top.y;
  }
  auto* drop = new ComboDropWnd(this);
  ListBox* list = list_.release();
  drop_ = drop;
  if (!drop->Open(window_->GetHWND(), rc, list)) {
    drop_ = nullptr;
    list->SetWindow(nullptr, nullptr);
    list_.reset(list);
    if (!drop->GetHWND()) delete drop;  // never became a window
    return false;
  }
  return true;
}

void Combo::CloseDropDown() {
  if (!drop_) return;
  ComboDropWnd* drop = drop_;
  if (::IsWindow(drop->GetHWND())) ::DestroyWindow(drop->GetHWND());  // gives the list back on its way
}

void Combo::TakeBackList(ListBox* list) {
  drop_ = nullptr;
  if (list) {
    list->SetWindow(nullptr, nullptr);
    list_.reset(list);
  }
  Invalidate();
}

bool Combo::Activate() {
  if (!enabled_ || !visible_) return false;
  std::weak_ptr<bool> alive = alive_;
  if (!FireEvent(kEventClick) || alive.expired()) return false;
  if (drop_) {
    drop_->CloseLater();
    return true;
  }
  return ShowDropDown();
}

void Combo::HandleEvent(const EventArgs& args) {
  // A click elsewhere or another program closes the list; the focus moving to the list itself does not (the
  // system may hand the list the activation when a window of another program goes away).
  if (args.type == kEventKillFocus && drop_ && reinterpret_cast<HWND>(args.wParam) != drop_->GetHWND())
    drop_->CloseLater();
  Box::HandleEvent(args);
}

bool Combo::OnKey(UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_KEYDOWN) return false;
  const bool alt = ::GetKeyState(VK_MENU) < 0;
  if (wparam == VK_F4 || (alt && (wparam == VK_DOWN || wparam == VK_UP))) {
    Activate();
    return true;
  }
  if (drop_ && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
    drop_->CloseLater();
    return true;
  }
  const int count = static_cast<int>(list_raw_->GetCount());
  if (count == 0) return false;
  const int cur = GetCurSel();
  int next;
  switch (wparam) {
    case VK_UP: next = cur <= 0 ? 0 : cur - 1; break;
    case VK_DOWN: next = cur + 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    default: return false;
  }
  SelectItem(std::clamp(next, 0, count - 1), true);
  return true;
}

void Combo::SetWindow(Window* window, Box* parent) {
  if (window != window_ && drop_) CloseDropDown();
  Box::SetWindow(window, parent);
}

void Combo::PaintStatusImage(Render& render) {
  if (!state_images_.empty()) {
    Box::PaintStatusImage(render);
    return;
  }
  const int size = GlobalManager::ScaleInt(8);
  const int right = rect_.right - GlobalManager::ScaleInt(10);
  const int mid = (rect_.top + rect_.bottom) / 2;
  const RECT arrow{right - size, mid - size / 4 - 1, right, mid + size / 4 + 1};
  render.DrawChevronDown(arrow, std::max(1, GlobalManager::ScaleInt(2) - 1),
                         state_ == ControlState::kDisabled ? 0xFFB8BCC4 : 0xFF646A73);
}

}  // namespace ui
