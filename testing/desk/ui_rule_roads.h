#pragma once
// Test aid of the road table (desk/ui_rule_roads_test.cpp): a road of the program run with the wait guard on and a
// share that does not answer. The share is a scratch folder whose looks wait until the road is over, whichever
// way they reach it: through the look seams (container_env::file_look, quick_env::file_look) or through any call
// of the system the guard judges (testing/wait_hooks.h, which also takes its paths for a share's). A look at it
// on a UI thread holds that thread for as long (kShareHoldMs). A road sets its files up first (the share still
// answers), then calls watch(): from there on the share holds its looks, the guard notes the calls that can wait
// on a UI thread (a call at the share among them), and times the longest message. The table reads both at the
// road's end, before anything is torn down.
//
// A row is a function `void(road_bench&)` and a line in the table of desk/ui_rule_roads_test.cpp.
#include <windows.h>

#include <json/json.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/desk_container.h"
#include "desk/desk_wnd.h"
#include "desk/smart_box.h"
#include "desk/smart_container.h"
#include "frame/json_doc.h"
#include "frame/module.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/held_looks.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/organise_test_support.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "testing/wait_hooks.h"
#include "tools/standin_shell/standin_client.h"

namespace desk_test {

class road_bench {
 public:
  // How long a look at the share waits on the thread that makes it (held_looks' own limit, and the stand-in
  // share's).
  static constexpr double kShareHoldMs = 20000;
  static_assert(kShareHoldMs == test_support::wait_hooks::stand_in_share::kHoldLimitMs);

  road_bench()
      : cache(test_support::make_scratch_subdir(L"road cache")),
        files(test_support::make_scratch_subdir(L"road files")),
        share(test_support::make_scratch_subdir(L"road share")),
        share_looks_([this](const std::wstring& path) { return on_the_share(path); }, false) {
    system_share_.add(share);
  }
  ~road_bench() { finish(); }
  road_bench(const road_bench&) = delete;
  road_bench& operator=(const road_bench&) = delete;

  const std::wstring cache;  // the program's cache folder
  const std::wstring files;  // a local folder
  const std::wstring share;  // a share's folder (a mapped drive's, to the guard too) that stops answering at watch()

  // Another folder on the share too (a redirected desktop's): its paths wait as the share's. Before watch().
  void also_on_the_share(const std::wstring& folder) {
    also_.push_back(folder);
    system_share_.add(folder);
  }

  // The look seams' look: the share's paths wait from watch() on, every other path is looked at on the disk.
  presence_look_fn look() { return share_looks_.probe(); }

  // The desktop's container in a hidden host (its cache folder `cache`, the jobs running, the look seams given);
  // made by start(), whose tweak may change the environment further.
  container_rig& rig() { return rig_; }
  std::shared_ptr<desk::desk_container> start(const std::function<void(desk::container_env&)>& tweak = nullptr) {
    rig_.run_jobs = true;
    rig_.seams.create_quick_box = [this](desk::desk_container& c, int mode) { return make_quick_box(c, mode); };
    return rig_.start_with([this, &tweak](desk::container_env& env) {
      env.file_look = look();
      if (tweak) tweak(env);
    });
  }
  // The desktop's window as the program makes it, in the stand-in shell's desktop (its root paints the wallpaper,
  // its container the boxes), with the bench's cache folder and look seams; null when it could not be made.
  HWND start_desk_window() {
    shell_.emplace();
    if (!shell_->start()) return nullptr;
    desk::container_env env;
    env.cache_folder = cache;
    env.file_look = look();
    desk_window_ = desk::desk_wnd::create_instance(env, {});
    return desk_window_;
  }
  // The quick box's window as the program makes it for a container (its content with the jobs, the look seams
  // given, no drives of its own); quick_env_tweak may change its environment.
  std::function<void(desk::quick_env&)> quick_env_tweak;
  HWND make_quick_box(desk::desk_container& c, int mode) {
    desk::quick_env q;
    q.cache_folder = c.cache_folder();
    q.run_jobs = true;
    q.file_look = look();
    q.clipboard_wait_ms = 60000;
    q.drives.list = [](std::vector<std::wstring>&) { return false; };
    if (quick_env_tweak) quick_env_tweak(q);
    return desk::SmartBox::create(mode, desk::smart_container_factory(std::move(q)));
  }
  // The quick box's content of the container's quick box window, null without one.
  static desk::SmartContainer* quick_content(const desk::desk_container& c) {
    auto* box = c.quick_hwnd() ? desk::SmartBox::from_hwnd(c.quick_hwnd()) : nullptr;
    return box ? dynamic_cast<desk::SmartContainer*>(box->root_element()->content().get()) : nullptr;
  }

  // From here on the share holds its looks and the guard notes.
  void watch() {
    system_share_.hold();
    share_looks_.hold();
    guard_.emplace(win::ui_thread::none);
  }
  // The road's figures (read before anything is torn down).
  std::vector<win::wait_guard::note> looks() const { return win::wait_guard::notes(); }
  double longest_ms() const { return win::wait_guard::longest_message().ms; }
  UINT longest_message() const { return win::wait_guard::longest_message().message; }
  // A file or folder the road made outside the bench's folders (on the user's Desktop, another drive), removed
  // with what it holds once the road is over and the container gone.
  void removed_at_end(const std::wstring& path) { removed_.push_back(path); }

  // Whether a path lies on the share.
  bool on_the_share(const std::wstring& path) const {
    if (held_looks::inside(share)(path)) return true;
    for (const std::wstring& folder : also_) {
      if (held_looks::inside(folder)(path)) return true;
    }
    return false;
  }
  // The guard off, the share answering again (the lanes held by it come back), the container gone.
  void finish() {
    guard_.reset();
    share_looks_.answer();
    system_share_.answer();
    rig_.stop();
    if (desk_window_ && IsWindow(desk_window_)) SendMessageW(desk_window_, WM_CLOSE, 0, 0);
    if (desk_window_) {
      desk_window_ = nullptr;
      frame::app_module().set_desk_hwnd(nullptr);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // and the quit it posts
    }
    shell_.reset();
    for (const std::wstring& path : removed_) remove_tree(path);
    removed_.clear();
  }

 private:
  std::vector<std::wstring> also_;  // told before the looks are held
  std::vector<std::wstring> removed_;
  held_looks share_looks_;
  test_support::wait_hooks::stand_in_share system_share_;
  container_rig rig_{cache};
  std::optional<standin::shell_process> shell_;
  HWND desk_window_ = nullptr;
  // The container marks its own work (its messages, its start and end): the road's own steps are the test's.
  std::optional<test_support::wait_guard_on> guard_;
};

// The document form of a cache file, a layout or a backup in the program's cipher.
inline bool save_document(const std::wstring& path, const Json::Value& doc, const char* key) {
  return frame::save_json_file(path, doc, key);
}

}  // namespace desk_test
