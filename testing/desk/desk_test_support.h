#pragma once
// Test aids of the desktop layer: a made-up monitor set, a host window with a desktop container in it (its
// boxes are the program's own box views), and a message pump.
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desk/cache_preload.h"
#include "desk/desk_container.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "frame/multi_screen.h"
#include "items/folder_view.h"
#include "items/ui_item.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "xlib/xhost.h"
#include "xlib/xservices.h"

namespace desk_test {

using test_support::pump_for;
using test_support::pump_until;

// A monitor set that a test changes at will; the multi_screen reads it at refresh().
class fake_monitors : public frame::Imonitor_source {
 public:
  struct monitor {
    std::wstring name;
    RECT rect;
    RECT work;
    bool primary;
  };
  std::vector<monitor> list;

  void virtual_screen(int& x, int& y, int& cx, int& cy) const override {
    RECT u{};
    for (const auto& m : list) ::UnionRect(&u, &u, &m.rect);
    x = u.left;
    y = u.top;
    cx = u.right - u.left;
    cy = u.bottom - u.top;
  }
  std::vector<frame::monitor_info> monitors() const override {
    std::vector<frame::monitor_info> out;
    for (const auto& m : list) {
      frame::monitor_info i;
      i.info.cbSize = sizeof(i.info);
      i.info.rcMonitor = m.rect;
      i.info.rcWork = m.work;
      i.info.dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
      wcsncpy_s(i.info.szDevice, CCHDEVICENAME, m.name.c_str(), _TRUNCATE);
      out.push_back(i);
    }
    return out;
  }
  bool remote_session() const override { return false; }
};

// Two monitors side by side: \\.\DISPLAY1 (primary, 1920 x 1080) and \\.\DISPLAY2 (1280 x 1024).
inline std::vector<fake_monitors::monitor> two_monitors() {
  return {{L"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
          {L"\\\\.\\DISPLAY2", {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}};
}

class plain_host : public xhost {
 public:
  plain_host() { set_class_name(L"desk_test_host"); }
};

// A hidden host window covering the monitors with a desktop container as the child of its root element.
class container_rig {
 public:
  explicit container_rig(std::wstring cache_folder, std::vector<fake_monitors::monitor> monitors = two_monitors())
      : cache_folder_(std::move(cache_folder)) {
    source_ = std::make_shared<fake_monitors>();
    source_->list = std::move(monitors);
    screens_ = std::make_unique<frame::multi_screen>(source_);
  }
  ~container_rig() { stop(); }

  fake_monitors& monitors() { return *source_; }
  frame::multi_screen& screens() { return *screens_; }
  desk::container_seams seams;
  bool run_jobs = false;
  desk::cache_read_retry cache_retry;

  // A started container with every item its cache stored taken (the program takes them in posted parts).
  std::shared_ptr<desk::desk_container> start() { return start_with(nullptr); }
  // The same with the environment changed by the test before the container is made.
  std::shared_ptr<desk::desk_container> start_with(const std::function<void(desk::container_env&)>& tweak) {
    start_loading_with(tweak)->stored().finish();
    return container_;
  }
  // A started container whose stored items still wait for their posted parts.
  std::shared_ptr<desk::desk_container> start_loading_with(const std::function<void(desk::container_env&)>& tweak) {
    desk::container_env env;
    env.cache_folder = cache_folder_;
    env.screens = screens_.get();
    env.run_jobs = run_jobs;
    env.cache_retry = cache_retry;
    // Every test process of the run shares one clipboard, and other viewers open it for a moment on each change:
    // a read waits as long as that takes (it goes on as soon as the clipboard opens).
    env.clipboard_wait_ms = 60000;
    env.icon_size = SIZE{48, 48};
    if (tweak) tweak(env);
    if (!env.preload) {
      // As the program does: the caches are read ahead on a thread of their own, never on this one.
      preloads_.push_back(std::make_unique<desk::cache_preload>());
      if (preloads_.back()->start(env.cache_folder, env.cache_retry, {}, env.local_folder, env.file_look)) {
        env.preload = preloads_.back().get();
      }
    }
    host_ = std::make_unique<plain_host>();
    RECT rc = screens_->virtual_bounds(true);
    host_->create(nullptr, &rc, L"desk test", WS_POPUP, WS_EX_TOOLWINDOW);
    container_ = std::make_shared<desk::desk_container>(env, seams);
    RECT client{0, 0, rc.right - rc.left, rc.bottom - rc.top};
    container_->create(host_->root()->get_id(), client, desk::desk_container::kElementName, WS_CHILD | WS_VISIBLE);
    return container_;
  }
  void stop() {
    if (container_) {
      container_->destroy_window();
      container_.reset();
    }
    if (host_) {
      host_->destroy_window();
      host_.reset();
    }
  }
  HWND host() const { return host_ ? host_->hwnd() : nullptr; }
  const xhost* host_window() const { return host_.get(); }

 private:
  std::wstring cache_folder_;
  std::vector<std::unique_ptr<desk::cache_preload>> preloads_;  // outlive the containers that took them
  std::shared_ptr<fake_monitors> source_;
  std::unique_ptr<frame::multi_screen> screens_;
  std::unique_ptr<plain_host> host_;
  std::shared_ptr<desk::desk_container> container_;
};

// Every view and item as the container holds them after a load: box ids, parents, places, names, and per item its
// path, stored name, slot, whether it is shown and its file facts.
inline std::wstring describe_views(const desk::desk_container& c) {
  std::wstringstream out;
  for (const auto& [id, v] : c.view_map()) {
    auto record = v->category();
    const desk::view_ptr parent = desk::find_view(v->element().get_parent_id());
    const RECT r = record->rect();
    out << id << L" in " << (parent ? parent->box_id() : 0) << L" type " << record->category_type() << L" '"
        << record->name() << L"' " << r.left << L"," << r.top << L"," << r.right << L"," << r.bottom << L"\n";
    for (const auto& item : record->apps()) {
      const FILETIME t = item->write_time();
      out << L"  " << item->path() << L" '" << item->record().name << L"' slot " << item->position() << L" shown "
          << item->in_view() << L" kind " << item->kind() << L" attributes " << item->attributes() << L" size "
          << item->size() << L" time " << t.dwHighDateTime << L":" << t.dwLowDateTime << L"\n";
    }
  }
  out << L"items " << c.item_map().size();
  return out.str();
}

// The line of describe_views' text that holds `key` (empty when none does).
inline std::wstring line_of(const std::wstring& text, const std::wstring& key) {
  const std::size_t at = text.find(key);
  if (at == std::wstring::npos) return {};
  const std::size_t begin = text.rfind(L'\n', at);
  const std::size_t from = begin == std::wstring::npos ? 0 : begin + 1;
  return text.substr(from, text.find(L'\n', at) - from);
}

// Language texts for the library while a test runs (the defaults have none).
class test_texts : public xservices_default {
 public:
  explicit test_texts(std::map<std::wstring, std::wstring> texts) : texts_(std::move(texts)) { x_set_services(this); }
  ~test_texts() override { x_set_services(nullptr); }
  void set(const std::wstring& key, const std::wstring& value) { texts_[key] = value; }
  std::wstring text(const std::wstring& key) override {
    auto it = texts_.find(key);
    return it == texts_.end() ? std::wstring() : it->second;
  }

 private:
  std::map<std::wstring, std::wstring> texts_;
};

// A plain window standing in for the quick box window: records the private messages it gets and whether an
// address came as this thread's own send.
class quick_stand_in {
 public:
  struct received {
    UINT msg;
    LPARAM lparam;
    bool allowed;
  };
  quick_stand_in() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &quick_stand_in::proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"desk_test_quick";
    ::RegisterClassW(&wc);
    hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, this);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~quick_stand_in() {
    if (hwnd_) ::DestroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }
  std::vector<received> messages;

 private:
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<quick_stand_in*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && m >= desk::kFirstPrivateMessage && m <= desk::kLastPrivateMessage) {
      self->messages.push_back({m, l, desk::private_message_allowed(h, m, w, l)});
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  HWND hwnd_ = nullptr;
};

// The box view behind a container's view.
inline folder_view& box_of(const desk::view_ptr& view) {
  return *std::static_pointer_cast<desk::folder_box>(view)->view();
}

// The entry a box shows at a slot, null when the slot is empty.
inline std::shared_ptr<ui_app> entry_at(const desk::view_ptr& view, int slot) {
  return std::dynamic_pointer_cast<ui_app>(box_of(view).item_at(slot));
}

// A box named "Docs" on a view, holding one item per file name: each file made in `folder` first.
inline desk::view_ptr box_of_files(desk::desk_container& c, const desk::view_ptr& on, RECT rc, const std::wstring& folder,
                                   std::initializer_list<const wchar_t*> names) {
  desk::view_ptr box = c.create_view(L"Docs", 0, rc, on->element_id(), category_data::type_category, L"", nullptr);
  for (const wchar_t* n : names) {
    const std::wstring path = folder + L"\\" + n;
    test_support::write_file(path, "x");
    c.add_item_to_view(box, app_data::create(path));
  }
  return box;
}

}  // namespace desk_test
