#include "win/window.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "win/handle.h"
#include "win/module.h"
#include "win/own_messages.h"
#include "win/per_thread.h"
#include "win/timers.h"
#include "win/wait_guard.h"

namespace win {

namespace {

// The property that ties a created window to its object, for whoever asks the window.
const wchar_t kObjectProp[] = L"win.window_impl";

// The class procedure finds the object in the last pointer of the window's extra bytes, which every class of ours
// has in addition to its own: reading a property costs a round trip to the server under Wine, and the class
// procedure asks for every message.
constexpr int kObjectSlotSize = static_cast<int>(sizeof(window_impl*));

int object_slot(HWND hwnd) {
  const LONG_PTR extra = ::GetClassLongPtrW(hwnd, GCL_CBWNDEXTRA);
  return extra >= kObjectSlotSize ? static_cast<int>(extra) - kObjectSlotSize : -1;
}

// The object whose window is being created on this thread, and the class of that window: the first message
// of a window of that class without an object attaches it.
thread_local window_impl* t_creating = nullptr;
thread_local ATOM t_creating_atom = 0;

struct registered_class {
  ATOM atom = 0;
  WNDPROC original = ::DefWindowProcW;
};

std::wstring upper(std::wstring s) {
  if (!s.empty()) ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

class class_registry {
 public:
  ATOM add(const window_class& wc, WNDPROC proc, WNDPROC* original) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::wstring key = upper(wc.name);
    auto it = by_name_.find(key);
    if (it != by_name_.end()) {
      if (original) *original = it->second.original;
      return it->second.atom;
    }
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    registered_class entry;
    if (!wc.superclass_of.empty()) {
      if (!find_class(wc.superclass_of.c_str(), cls)) return 0;
      entry.original = cls.lpfnWndProc;
      cls.style &= ~CS_GLOBALCLASS;
    } else {
      cls.style = wc.style;
      cls.cbWndExtra = wc.window_extra;
      cls.hbrBackground = wc.background;
      cls.hCursor = wc.cursor ? wc.cursor : ::LoadCursorW(nullptr, IDC_ARROW);
      cls.hIcon = wc.icon;
      cls.hIconSm = wc.small_icon;
    }
    cls.cbWndExtra += kObjectSlotSize;
    cls.lpfnWndProc = proc;
    cls.hInstance = module_instance();
    cls.lpszClassName = wc.name.c_str();
    cls.lpszMenuName = nullptr;
    entry.atom = ::RegisterClassExW(&cls);
    if (entry.atom == 0) return 0;
    by_name_[key] = entry;
    by_atom_[entry.atom] = entry.original;
    if (original) *original = entry.original;
    return entry.atom;
  }

  // The procedure a window of one of our classes falls back to when no object handles it.
  WNDPROC original_of(HWND hwnd) {
    const ATOM atom = static_cast<ATOM>(::GetClassWord(hwnd, GCW_ATOM));
    std::lock_guard<std::mutex> guard(lock_);
    auto it = by_atom_.find(atom);
    return it != by_atom_.end() ? it->second : ::DefWindowProcW;
  }

 private:
  static bool find_class(const wchar_t* name, WNDCLASSEXW& cls) {
    if (::GetClassInfoExW(nullptr, name, &cls)) return true;
    if (::GetClassInfoExW(module_instance(), name, &cls)) return true;
    // Common controls are registered by comctl32 on demand.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                              ICC_COOL_CLASSES | ICC_DATE_CLASSES | ICC_HOTKEY_CLASS |
                                              ICC_INTERNET_CLASSES | ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES |
                                              ICC_PAGESCROLLER_CLASS | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES |
                                              ICC_TREEVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_USEREX_CLASSES |
                                              ICC_ANIMATE_CLASS | ICC_NATIVEFNTCTL_CLASS};
    ::InitCommonControlsEx(&icc);
    if (::GetClassInfoExW(nullptr, name, &cls)) return true;
    HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    return comctl && ::GetClassInfoExW(comctl, name, &cls);
  }

  std::mutex lock_;
  std::map<std::wstring, registered_class> by_name_;
  std::map<ATOM, WNDPROC> by_atom_;
};

// Which windows of this thread are really being destroyed. DestroyWindow calls the thread's CBT hook before it sends
// the window (and its children) WM_DESTROY and WM_NCDESTROY; a copy of either that anybody else sends or posts comes
// without that call. A creation that fails (WM_NCCREATE or WM_CREATE refused) ends its window without the hook,
// inside CreateWindowEx on this thread: the refusal itself, seen as the creation's own message returns, begins the
// destruction. While a window is being created it takes other threads' and processes' sends like any other (a
// child of another program's window waits on that program meanwhile), and their teardown copies go nowhere. The
// hook lives as long as the thread and is set when its first window object takes a window.
class destruction_watch {
 public:
  void start() {
    if (!hook_) hook_.reset(::SetWindowsHookExW(WH_CBT, &cbt_hook, nullptr, ::GetCurrentThreadId()));
  }
  // True when the window's destruction has begun; without the hook (the system refused it), when the message came
  // from no other thread or process.
  bool begun(HWND hwnd) const {
    if (is_in(dying_, hwnd)) return true;
    return !hook_ && sent_from_own_thread();
  }
  // The windows whose CreateWindowEx of this thread has not returned yet, as a stack (creations nest).
  size_t creations() const { return creating_.size(); }
  void creation_begins(HWND hwnd) { creating_.push_back({hwnd}); }
  void creations_end(size_t depth) { creating_.resize(std::min(depth, creating_.size())); }
  // A creation message of the window has been answered: the first WM_NCCREATE and the first WM_CREATE of a window
  // being created are CreateWindowEx's own, and their refusal (FALSE, -1) ends the window.
  void creation_answered(HWND hwnd, UINT msg, LRESULT result) {
    for (creation& c : creating_) {
      if (c.hwnd != hwnd) continue;
      bool& seen = msg == WM_NCCREATE ? c.nccreate_seen : c.create_seen;
      if (seen) return;
      seen = true;
      if ((msg == WM_NCCREATE && result == FALSE) || (msg == WM_CREATE && result == -1)) begins(hwnd);
      return;
    }
  }
  void forget(HWND hwnd) { dying_.erase(std::remove(dying_.begin(), dying_.end(), hwnd), dying_.end()); }
  // Whether a WM_NCCREATE or WM_CREATE the window gets now is its CreateWindowEx's own: the window is being created
  // on this thread and has not had that message yet. Any other copy would run the creation again over the live
  // window.
  bool is_creation_message(HWND hwnd, UINT msg) const {
    for (const creation& c : creating_) {
      if (c.hwnd == hwnd) return !(msg == WM_NCCREATE ? c.nccreate_seen : c.create_seen);
    }
    return false;
  }

 private:
  static LRESULT CALLBACK cbt_hook(int code, WPARAM wparam, LPARAM lparam);
  void begins(HWND hwnd) {
    // Handles of windows gone are given out again.
    dying_.erase(std::remove_if(dying_.begin(), dying_.end(), [](HWND h) { return !::IsWindow(h); }), dying_.end());
    dying_.push_back(hwnd);
    ::EnumChildWindows(hwnd, &add_child, reinterpret_cast<LPARAM>(this));
  }
  static BOOL CALLBACK add_child(HWND child, LPARAM self) {
    reinterpret_cast<destruction_watch*>(self)->dying_.push_back(child);
    return TRUE;
  }

  static bool is_in(const std::vector<HWND>& list, HWND hwnd) {
    return std::find(list.begin(), list.end(), hwnd) != list.end();
  }

  struct creation {
    HWND hwnd;
    bool nccreate_seen = false;
    bool create_seen = false;
  };

  unique_hhook hook_;
  std::vector<HWND> dying_;
  std::vector<creation> creating_;
};

per_thread<destruction_watch> t_destruction;

LRESULT CALLBACK destruction_watch::cbt_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_DESTROYWND) t_destruction->begins(reinterpret_cast<HWND>(wparam));
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

// WM_DESTROY and WM_NCDESTROY are honoured only as the window's real destruction.
bool is_teardown(UINT msg) { return msg == WM_DESTROY || msg == WM_NCDESTROY; }

class_registry& classes() {
  static class_registry* registry = new class_registry;  // lives to the end of the process
  return *registry;
}

}  // namespace

// window

bool window::post_message(UINT msg, WPARAM wparam, LPARAM lparam) const { return post_own(hwnd_, msg, wparam, lparam); }

std::wstring window::text() const {
  const int len = ::GetWindowTextLengthW(hwnd_);
  if (len <= 0) return {};
  std::wstring s(static_cast<size_t>(len) + 1, L'\0');
  const int got = ::GetWindowTextW(hwnd_, s.data(), len + 1);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

void window::modify_style(DWORD remove, DWORD add) const {
  const DWORD s = style();
  ::SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>((s & ~remove) | add));
}

void window::modify_ex_style(DWORD remove, DWORD add) const {
  const DWORD s = ex_style();
  ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>((s & ~remove) | add));
}

std::wstring window::class_name() const {
  wchar_t buf[257] = {};
  const int n = ::GetClassNameW(hwnd_, buf, 257);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

ATOM register_window_class(const window_class& wc, WNDPROC* original) {
  if (wc.name.empty()) return 0;
  return classes().add(wc, &window_impl::class_proc, original);
}

// window_impl

window_impl::~window_impl() {
  if (kind_ == attach_kind::none || hwnd_ == nullptr) return;
  const attach_kind kind = kind_;
  HWND hwnd = hwnd_;
  detach_window();
  hwnd_ = nullptr;
  kind_ = attach_kind::none;
  if (kind == attach_kind::created && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

window_class window_impl::get_window_class() const {
  window_class wc;
  wc.name = L"win_window";
  return wc;
}

bool window_impl::process_window_message(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) { return false; }

bool window_impl::takes_from_outside(UINT msg, WPARAM wparam, LPARAM lparam, from how) const {
  return table_judge(outside_messages()).takes_from_outside(msg, wparam, lparam, how);
}

HWND window_impl::create(HWND parent, const RECT* rect, const wchar_t* name, DWORD style, DWORD ex_style,
                         UINT_PTR menu_or_id, void* create_param) {
  if (hwnd_ != nullptr) return nullptr;
  const window_class wc = get_window_class();
  WNDPROC original = ::DefWindowProcW;
  const ATOM atom = wc.name.empty() ? 0 : classes().add(wc, &window_impl::class_proc, &original);
  if (atom == 0) return nullptr;
  super_proc_ = original;
  if (style == 0) style = default_style();
  if (ex_style == 0) ex_style = default_ex_style();
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
  if (rect) {
    x = rect->left;
    y = rect->top;
    cx = rect->right - rect->left;
    cy = rect->bottom - rect->top;
  }
  window_impl* const previous = t_creating;
  const ATOM previous_atom = t_creating_atom;
  const size_t creations = t_destruction->creations();
  t_creating = this;
  t_creating_atom = atom;
  // Nothing of this object may be touched after CreateWindowExW: a failed creation has already sent the final
  // message, which may have deleted the object.
  HWND hwnd = ::CreateWindowExW(ex_style, MAKEINTATOM(atom), name, style, x, y, cx, cy, parent,
                                reinterpret_cast<HMENU>(menu_or_id), module_instance(), create_param);
  t_destruction->creations_end(creations);
  if (t_creating == this) {
    t_creating = previous;
    t_creating_atom = previous_atom;
  }
  return hwnd;
}

void window_impl::attach_created(HWND hwnd) {
  t_destruction->start();
  t_destruction->forget(hwnd);
  t_destruction->creation_begins(hwnd);
  hwnd_ = hwnd;
  kind_ = attach_kind::created;
  if (const int slot = object_slot(hwnd); slot >= 0) ::SetWindowLongPtrW(hwnd, slot, reinterpret_cast<LONG_PTR>(this));
  ::SetPropW(hwnd, kObjectProp, this);
  guard_posts(hwnd, this);
}

bool window_impl::subclass_window(HWND hwnd) {
  if (hwnd_ != nullptr || hwnd == nullptr || !::IsWindow(hwnd)) return false;
  if (::GetWindowThreadProcessId(hwnd, nullptr) != ::GetCurrentThreadId()) return false;
  if (!::SetWindowSubclass(hwnd, &window_impl::subclass_proc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this)))
    return false;
  t_destruction->start();
  hwnd_ = hwnd;
  kind_ = attach_kind::subclassed;
  destroyed_ = false;
  guard_posts(hwnd, this);
  return true;
}

HWND window_impl::unsubclass_window() {
  if (kind_ != attach_kind::subclassed) return nullptr;
  HWND hwnd = hwnd_;
  detach_window();
  hwnd_ = nullptr;
  kind_ = attach_kind::none;
  return hwnd;
}

void window_impl::detach_window() {
  if (hwnd_ == nullptr) return;
  unguard_posts(hwnd_);
  if (kind_ == attach_kind::created) {
    const int slot = object_slot(hwnd_);
    if (slot >= 0 && ::GetWindowLongPtrW(hwnd_, slot) == reinterpret_cast<LONG_PTR>(this)) {
      ::SetWindowLongPtrW(hwnd_, slot, 0);
    }
    if (::GetPropW(hwnd_, kObjectProp) == this) ::RemovePropW(hwnd_, kObjectProp);
  } else if (kind_ == attach_kind::subclassed) {
    ::RemoveWindowSubclass(hwnd_, &window_impl::subclass_proc, reinterpret_cast<UINT_PTR>(this));
  }
}

LRESULT window_impl::default_window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = current_ ? current_->hwnd : hwnd_;
  if (kind_ == attach_kind::subclassed)
    return ::DefSubclassProc(hwnd, msg, wparam, lparam);
  return ::CallWindowProcW(super_proc_, hwnd, msg, wparam, lparam);
}

LRESULT window_impl::default_window_proc() {
  if (!current_) return 0;
  return default_window_proc(current_->message, current_->wParam, current_->lParam);
}

LRESULT window_impl::dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // What another thread or program sends reaches the window only as a row of its table (posts were judged as the
  // thread took them from its queue).
  const sender sent_by = message_sender(hwnd, msg, wparam, lparam);
  if (sent_by == sender::outside && !takes_from_outside(msg, wparam, lparam, from::sent)) return 0;
  // Only CreateWindowEx's own creation messages: a copy would make the window's parts anew over the live ones.
  if ((msg == WM_NCCREATE || msg == WM_CREATE) && !t_destruction->is_creation_message(hwnd, msg)) return 0;
  const answer_scope scope(sent_by);
  // Another program's copy of a teardown message (sent, sent as a notice or posted) would free the object or
  // empty the window while the window lives on: it reaches neither the object nor the window's own procedure.
  if (is_teardown(msg) && !t_destruction->begun(hwnd)) return 0;
  // A tick of a timer the program did not set, or one before its due time (anybody can post or send WM_TIMER with
  // any id), reaches nothing. A control's own timers, which its own procedure sets, pass on to it.
  if (msg == WM_TIMER && !take_timer_tick(hwnd, wparam)) {
    const bool control = kind_ == attach_kind::subclassed || super_proc_ != ::DefWindowProcW;
    if (!control || timer_is_set(hwnd, wparam)) return 0;
  }
  const message_span span(msg);
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  const MSG* const previous = current_;
  current_ = &m;
  ++depth_;
  LRESULT result = 0;
  if (!process_window_message(hwnd, msg, wparam, lparam, result, 0)) result = default_window_proc(msg, wparam, lparam);
  if (msg == WM_NCCREATE || msg == WM_CREATE) t_destruction->creation_answered(hwnd, msg, result);
  if (sent_by == sender::this_thread) drop_taken_post(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY && hwnd == hwnd_) {
    t_destruction->forget(hwnd);
    forget_own_posts(hwnd);
    forget_timers(hwnd);
    detach_window();
    destroyed_ = true;
  }
  --depth_;
  current_ = previous;
  if (depth_ == 0 && destroyed_) {
    destroyed_ = false;
    HWND gone = hwnd_;
    hwnd_ = nullptr;
    kind_ = attach_kind::none;
    super_proc_ = ::DefWindowProcW;
    on_final_message(gone);  // may delete this
  }
  return result;
}

LRESULT CALLBACK window_impl::class_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const int slot = object_slot(hwnd);
  auto* self = slot >= 0 ? reinterpret_cast<window_impl*>(::GetWindowLongPtrW(hwnd, slot)) : nullptr;
  if (self == nullptr && t_creating != nullptr &&
      static_cast<ATOM>(::GetClassWord(hwnd, GCW_ATOM)) == t_creating_atom) {
    self = t_creating;
    t_creating = nullptr;
    t_creating_atom = 0;
    self->attach_created(hwnd);
  }
  if (self != nullptr) return self->dispatch(hwnd, msg, wparam, lparam);
  return ::CallWindowProcW(classes().original_of(hwnd), hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK window_impl::subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR ref) {
  auto* self = reinterpret_cast<window_impl*>(ref);
  return self->dispatch(hwnd, msg, wparam, lparam);
}

}  // namespace win
