// The shell-state refresh through the desktop container (WM_COMMAND 10017 as a box's F5 sends it, 3080 as the
// message window posts it), with the shell's two switches for hidden files injected.
#include "desk/shell_refresh.h"

#include <gtest/gtest.h>


#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "frame/json_doc.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/held_looks.h"
#include "testing/test_support.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::box_of;
using desk_test::container_rig;

shell_hidden_state g_state;
shell_hidden_state injected_state() { return g_state; }

// The shell shows hidden files while fShowSysFiles is clear.
void set_shell(bool shows_hidden, bool shows_super_hidden) {
  g_state.show_sys_files = !shows_hidden;
  g_state.show_super_hidden = shows_super_hidden;
}

class ShellRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    set_shell_hidden_state_source(&injected_state);
    set_shell(false, false);
    folder_ = test_support::make_scratch_subdir(L"mapped");
    for (const auto& [name, attributes] : {std::pair{L"plain.txt", 0ul}, std::pair{L"hidden.txt", 2ul},
                                           std::pair{L"system.txt", 4ul}, std::pair{L"hidden system.txt", 6ul}}) {
      const std::wstring path = folder_ + L"\\" + name;
      test_support::write_file(path, "x");
      if (attributes) ::SetFileAttributesW(path.c_str(), attributes);
      paths_.push_back(path);
    }
    cache_ = test_support::make_scratch_subdir(L"cache");
    rig_ = std::make_unique<container_rig>(cache_);
    c_ = rig_->start();
    box_ = c_->create_view(L"", 0, RECT{100, 100, 370, 420}, c_->desktop_views()[0]->element_id(),
                           category_data::type_folder, folder_, folder_.c_str());
    view_list kids;
    box_->child_views(kids);
    leader_ = kids.at(0);
    file_list files;
    for (const std::wstring& p : paths_) {
      auto f = std::make_shared<file>();
      f->path = p;
      files.push_back(f);
    }
    c_->on_enum_result(folder_, files);
  }
  void TearDown() override {
    rig_.reset();
    for (const std::wstring& p : paths_) ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    set_shell_hidden_state_source(nullptr);
  }
  std::shared_ptr<app_data> item(int i) {
    auto it = c_->item_map().find(path_hash(paths_[i]));
    return it == c_->item_map().end() ? nullptr : it->second;
  }
  // Which of the four files the leader shows: plain, hidden, system, hidden system.
  std::vector<bool> shown() {
    std::vector<bool> out;
    for (int i = 0; i < 4; ++i) out.push_back(item(i) && box_of(leader_).entry_of(item(i)) != nullptr);
    return out;
  }
  bool recorded(int i) {
    app_list apps;
    leader_->category()->get_apps(apps);
    return item(i) && std::find(apps.begin(), apps.end(), item(i)) != apps.end();
  }

  std::wstring cache_, folder_;
  std::vector<std::wstring> paths_;
  std::unique_ptr<container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
  view_ptr box_, leader_;
};

TEST_F(ShellRefresh, HiddenItemsFollowTheShellsTwoSwitchesAndStayInTheirBox) {
  struct row {
    bool hidden, super_hidden;
    std::vector<bool> shown;
  };
  const row rows[] = {{true, false, {true, true, true, false}},
                      {false, true, {true, false, true, false}},  // the item's rule: hidden files stay hidden
                      {true, true, {true, true, true, true}},
                      {false, false, {true, false, true, false}}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "hidden " << r.hidden << ", protected " << r.super_hidden);
    set_shell(r.hidden, r.super_hidden);
    c_->send_message(WM_COMMAND, 10017, static_cast<LPARAM>(box_->box_id()));
    EXPECT_EQ(shown(), r.shown);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(recorded(i)) << i;
  }
  // A hidden item not shown stays in desk.cache.
  ASSERT_EQ(shown()[1], false);
  ASSERT_TRUE(c_->save_cache());
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(cache_ + L"\\desk.cache", doc, frame::cache_document_key()));
  EXPECT_NE(doc.toStyledString().find("hidden.txt"), std::string::npos);
}

TEST_F(ShellRefresh, OneBoxOrAnUnknownIdForAllAndVanishedFilesLeave) {
  // A box on the second monitor holds a file that is deleted behind the watcher's back.
  const std::wstring loose = folder_ + L"\\loose.txt";
  test_support::write_file(loose, "x");
  view_ptr other = c_->create_view(L"Other", 0, RECT{100, 100, 370, 420}, c_->desktop_views()[1]->element_id(),
                                   category_data::type_category, L"", folder_.c_str());
  auto loose_item = app_data::create(loose);
  c_->add_item_to_view(other, loose_item);
  const std::wstring gone = paths_[0];
  ::DeleteFileW(loose.c_str());
  ::DeleteFileW(gone.c_str());
  // F5 in the folder box: it and its tabs only.
  c_->send_message(WM_COMMAND, 10017, static_cast<LPARAM>(box_->box_id()));
  EXPECT_FALSE(c_->item_map().count(path_hash(gone)));
  EXPECT_TRUE(c_->item_map().count(loose_item->hash())) << "the other box was not refreshed";
  // An unknown id (and 3080) refresh every view.
  c_->send_message(WM_COMMAND, 10017, static_cast<LPARAM>(123456));
  EXPECT_FALSE(c_->item_map().count(loose_item->hash()));
  EXPECT_FALSE(box_of(other).entry_of(loose_item));
}

// With the desktop's jobs running, a refresh looks at the files on a worker: a share that stops answering holds
// no window, nothing is judged before the answers, and then a file gone leaves while the others stay.
TEST(ShellRefreshOffTheDesktopsThread, AFolderThatDoesNotAnswerHoldsNotTheDesktop) {
  const std::wstring share = test_support::make_scratch_subdir(L"share");
  const std::wstring kept = share + L"\\kept.txt", gone = share + L"\\gone.txt";
  ASSERT_TRUE(test_support::write_file(kept, "x") && test_support::write_file(gone, "x"));
  desk_test::held_looks looks(desk_test::held_looks::inside(share), false);
  container_rig rig(test_support::make_scratch_subdir(L"cache"));
  rig.run_jobs = true;
  auto c = rig.start_with([&](desk::container_env& env) { env.file_look = looks.probe(); });
  // A folder box of the share, its files in its leader tab.
  view_ptr box = c->create_view(L"", 0, RECT{100, 100, 370, 420}, c->desktop_views()[0]->element_id(),
                                category_data::type_folder, share, share.c_str());
  ASSERT_TRUE(box);
  view_list kids;
  box->child_views(kids);
  ASSERT_FALSE(kids.empty());
  const view_ptr leader = kids.at(0);
  for (const std::wstring& p : {kept, gone}) c->add_item_to_view(leader, app_data::create(p));
  auto in_box = [&](const std::wstring& path) {
    auto it = c->item_map().find(path_hash(path));
    return it != c->item_map().end() && box_of(leader).entry_of(it->second) != nullptr;
  };
  ASSERT_TRUE(in_box(kept) && in_box(gone));
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  looks.hold();
  c->send_message(WM_COMMAND, 10017, static_cast<LPARAM>(box->box_id()));
  ASSERT_TRUE(desk_test::pump_until([&] { return looks.asked(); }));
  EXPECT_FALSE(looks.gave_up()) << "the desktop's thread waited for the refresh's looks";
  c->send_message(desk::kMsgSaveLater, 0, 0);  // and it still answers
  EXPECT_TRUE(in_box(kept) && in_box(gone)) << "nothing is judged before the answers";
  looks.answer();
  EXPECT_TRUE(desk_test::pump_until([&] { return !in_box(gone); }));
  EXPECT_EQ(c->item_map().count(path_hash(gone)), 0u);
  EXPECT_TRUE(in_box(kept));
}

// F5 in a folder box, or the shell's hidden items switch, while the box's share is away: files that cannot be
// reached are not gone, so every item stays in its box (and in the cache), as for a listing that failed. Once the
// share is back, a file really gone leaves.
TEST(ShellRefreshOffTheDesktopsThread, ARefreshWhileTheFoldersShareIsAwayKeepsItsItems) {
  struct row {
    const char* name;
    UINT message;
    bool by_box;  // wParam/lParam name the box
  };
  const row rows[] = {{"F5 in the box", WM_COMMAND, true}, {"the hidden items switch", desk::kMsgShellState, false}};
  for (const row& r : rows) {
    const std::wstring share = test_support::make_scratch_subdir(L"share");
    const std::wstring kept = share + L"\\kept.txt", gone = share + L"\\gone.txt";
    ASSERT_TRUE(test_support::write_file(kept, "x") && test_support::write_file(gone, "x"));
    std::atomic<bool> away{false};
    auto reachable = [&away, share](const std::wstring& p) {
      const bool inside = _wcsicmp(p.c_str(), share.c_str()) == 0 ||
                          _wcsnicmp(p.c_str(), (share + L"\\").c_str(), share.size() + 1) == 0;
      return away && inside ? file_presence::gone : look_at_path(p);
    };
    const std::wstring cache = test_support::make_scratch_subdir(L"cache");
    container_rig rig(cache);
    rig.run_jobs = true;
    auto c = rig.start_with([&](desk::container_env& env) { env.file_look = reachable; });
    // The share's folder box, and a box of a folder at hand whose file goes (it shows the refresh did judge).
    auto folder_box = [&](const std::wstring& folder, LONG left, const std::vector<std::wstring>& files) {
      view_ptr made = c->create_view(L"", 0, RECT{left, 100, left + 270, 420}, c->desktop_views()[0]->element_id(),
                                     category_data::type_folder, folder, folder.c_str());
      view_list kids;
      if (made) made->child_views(kids);
      if (kids.empty()) return view_ptr();
      for (const std::wstring& p : files) c->add_item_to_view(kids[0], app_data::create(p));
      return made;
    };
    const std::wstring here = test_support::make_scratch_subdir(L"here");
    const std::wstring here_gone = here + L"\\left.txt";
    ASSERT_TRUE(test_support::write_file(here_gone, "x"));
    const view_ptr box = folder_box(share, 100, {kept, gone});
    const view_ptr other = folder_box(here, 400, {here_gone});
    ASSERT_TRUE(box && other);
    auto held = [&](const std::wstring& path) { return c->item_map().count(path_hash(path)) == 1; };
    auto refresh = [&](const view_ptr& v) {
      if (r.by_box) {
        c->send_message(r.message, 10017, static_cast<LPARAM>(v->box_id()));
      } else {
        c->send_message(r.message, 0, 0);
      }
    };
    ASSERT_TRUE(DeleteFileW(gone.c_str()) && DeleteFileW(here_gone.c_str()));
    away = true;
    refresh(box);
    refresh(other);
    ASSERT_TRUE(desk_test::pump_until([&] { return !held(here_gone) && !c->checks_pending(); })) << r.name;
    EXPECT_TRUE(held(kept) && held(gone)) << r.name;
    ASSERT_TRUE(c->save_cache());
    Json::Value doc;
    ASSERT_TRUE(frame::load_json_file(cache + L"\\desk.cache", doc, frame::cache_document_key()));
    EXPECT_NE(doc.toStyledString().find("gone.txt"), std::string::npos) << r.name;

    away = false;
    refresh(box);
    EXPECT_TRUE(desk_test::pump_until([&] { return !held(gone); })) << r.name;
    EXPECT_TRUE(held(kept)) << r.name;
  }
}

}  // namespace
