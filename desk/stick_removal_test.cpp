// A stick shown in a folder box can be removed safely: the system asks the program before it removes the device,
// and the box's watch lets go of it. Wine sends no such notices: the test sends the ones the system would send to
// the window registered for the watched handle.
#include <windows.h>

#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "items/monitor_folder.h"
#include "testing/desk/desk_test_support.h"
#include "testing/test_support.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;
using desk_test::describe_views;

using test_support::make_file;

class StickRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    stick_ = test_support::make_scratch_subdir(L"stick");
    pulled_ = stick_ + L" (pulled out)";
    first_ = make_file(stick_, L"first.txt");
    rig_ = std::make_unique<container_rig>(test_support::make_scratch_subdir(L"cache"));
    rig_->run_jobs = true;
    c_ = rig_->start_with([this](desk::container_env& env) {
      env.list_retry_ms = 100;
      env.open_folder = [this](const std::wstring& path) -> HANDLE {
        HANDLE h = monitor_folder::open_for_watching(path);
        std::lock_guard<std::mutex> l(lock_);
        opened_.emplace_back(path, h);
        return h;
      };
      // The scratch folder stands in for a stick, though it lies on the system's volume.
      env.folder_may_go = [](HANDLE) { return true; };
      // Wine keeps a deleted folder's handle as it was; Windows reports the deletion on it.
      env.watch_gone = [this](HANDLE, const std::wstring& path) {
        return deleted_.load() && _wcsicmp(path.c_str(), stick_.c_str()) == 0;
      };
    });
    view_ptr box = c_->create_view(L"", 0, RECT{10, 10, 280, 330}, c_->desktop_views()[0]->element_id(),
                                   category_data::type_folder, stick_, stick_.c_str());
    ASSERT_TRUE(box);
    leader_ = desk::find_child_by_tag(box, desk::Ibox_view::kLeaderTag);
    ASSERT_TRUE(leader_);
    c_->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
    ASSERT_TRUE(desk_test::pump_until([&] { return holds(first_) && watched(); })) << describe_views(*c_);
    // The system asks only the windows registered for the handle.
    ASSERT_EQ(c_->watcher().removal_listeners(), c_->watched_folders().size()) << "a watch hears of no removal";
  }
  void TearDown() override {
    if (pulled_out_) MoveFileW(pulled_.c_str(), stick_.c_str());
  }
  // The handle the watcher opened last for `folder`.
  HANDLE opened(const std::wstring& folder) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
      if (_wcsicmp(it->first.c_str(), folder.c_str()) == 0) return it->second;
    }
    return nullptr;
  }
  HANDLE watch_handle() { return opened(stick_); }
  size_t opens_of(const std::wstring& folder) {
    std::lock_guard<std::mutex> l(lock_);
    size_t n = 0;
    for (const auto& [path, handle] : opened_) n += _wcsicmp(path.c_str(), folder.c_str()) == 0 ? 1 : 0;
    return n;
  }
  // What the system sends the window registered for the handle's device: the handle and the registration it
  // gave the watch (or, as another program can, the handle alone).
  LRESULT notice(UINT event, HANDLE handle, bool registration = true) {
    DEV_BROADCAST_HANDLE about{};
    about.dbch_size = sizeof(about);
    about.dbch_devicetype = DBT_DEVTYP_HANDLE;
    about.dbch_handle = handle;
    if (registration) about.dbch_hdevnotify = c_->watcher().removal_registration(handle);
    return SendMessageW(c_->watcher().notice_window(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&about));
  }
  // The system asks whether the stick may go: the box's watch is closed, and says yes.
  void asked_to_remove(HANDLE handle) {
    EXPECT_EQ(notice(DBT_DEVICEQUERYREMOVE, handle), TRUE);
    EXPECT_FALSE(watched()) << "the watch still holds the stick";
    EXPECT_TRUE(desk_test::pump_until([&] { return c_->watcher().retired_count() == 0; })) << "its handle is open";
  }
  bool holds(const std::wstring& path) const {
    auto it = c_->item_map().find(path_hash(path));
    return it != c_->item_map().end() && it->second->category_id() == leader_->box_id();
  }
  bool names_stick(const std::vector<std::wstring>& folders) const {
    for (const std::wstring& f : folders) {
      if (_wcsicmp(f.c_str(), stick_.c_str()) == 0) return true;
    }
    return false;
  }
  bool watched() const { return names_stick(c_->watched_folders()); }

  std::wstring stick_, pulled_, first_;
  bool pulled_out_ = false;
  std::atomic<bool> deleted_{false};
  std::mutex lock_;
  std::vector<std::pair<std::wstring, HANDLE>> opened_;  // the watcher's opens, in order
  std::unique_ptr<container_rig> rig_;
  std::shared_ptr<desk::desk_container> c_;
  view_ptr leader_;
};

// Refused (another program holds the stick), or never answered (anybody can send the question): the box watches
// its folder again and catches up with what changed meanwhile.
TEST_F(StickRemoval, ARefusedOrUnansweredRemovalWatchesTheFolderAgain) {
  asked_to_remove(watch_handle());
  const std::wstring meanwhile = make_file(stick_, L"meanwhile.txt");
  EXPECT_EQ(notice(DBT_DEVICEQUERYREMOVEFAILED, watch_handle()), TRUE);
  ASSERT_TRUE(desk_test::pump_until([&] { return watched() && holds(meanwhile); })) << describe_views(*c_);
  const std::wstring later = make_file(stick_, L"later.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(later); })) << "the new watch hears nothing";

  c_->watcher().set_removal_wait_ms(200);
  asked_to_remove(watch_handle());
  EXPECT_TRUE(desk_test::pump_until([&] { return watched(); })) << "a question without an answer left it unwatched";
  const std::wstring last = make_file(stick_, L"last.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(last); }));
}

// Any program can send the question naming the watched handle (handles are small numbers), as often as it likes;
// without the registration the system gave the watch it closes nothing, and the box keeps hearing its folder.
TEST_F(StickRemoval, AQuestionWithoutTheWatchsRegistrationClosesNothing) {
  const HANDLE handle = watch_handle();
  DEV_BROADCAST_HANDLE about{};
  about.dbch_size = sizeof(about);
  about.dbch_devicetype = DBT_DEVTYP_HANDLE;
  about.dbch_handle = handle;
  for (HDEVNOTIFY named : {HDEVNOTIFY{nullptr}, reinterpret_cast<HDEVNOTIFY>(0x1234)}) {
    for (WPARAM event : {WPARAM{DBT_DEVICEQUERYREMOVE}, WPARAM{DBT_DEVICEREMOVEPENDING}}) {
      about.dbch_hdevnotify = named;
      SendMessageW(c_->watcher().notice_window(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&about));
    }
  }
  EXPECT_TRUE(watched()) << "another program's question closed the watch";
  const std::wstring heard = make_file(stick_, L"heard.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(heard); })) << describe_views(*c_);
}

// The stick goes: its items stay in the box, which lists it again when it is back.
TEST_F(StickRemoval, ARemovedStickKeepsItsItemsAndIsListedWhenItIsBack) {
  const HANDLE handle = watch_handle();
  asked_to_remove(handle);
  ASSERT_TRUE(MoveFileW(stick_.c_str(), pulled_.c_str())) << GetLastError();
  pulled_out_ = true;
  EXPECT_EQ(notice(DBT_DEVICEREMOVECOMPLETE, handle), TRUE);
  ASSERT_TRUE(desk_test::pump_until([&] { return !c_->listings_tried_again().empty() && !c_->checks_pending(); }))
      << describe_views(*c_);
  EXPECT_TRUE(holds(first_)) << describe_views(*c_);
  EXPECT_FALSE(watched());

  ASSERT_TRUE(MoveFileW(pulled_.c_str(), stick_.c_str())) << GetLastError();
  pulled_out_ = false;
  const std::wstring fresh = make_file(stick_, L"fresh.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(first_) && holds(fresh) && watched(); })) << describe_views(*c_);
}

// A folder of the stick that was deleted is waited for through a watch of the folder that held it, which holds the
// stick as well: it lets go when the system asks, and waits again when the removal is refused.
TEST_F(StickRemoval, TheWatchThatWaitsForADeletedFolderLetsGoToo) {
  const std::wstring holder = stick_.substr(0, stick_.find_last_of(L'\\'));
  auto awaited = [&] { return names_stick(c_->watcher().awaited_folders()); };
  auto tried_again = [&] { return names_stick(c_->listings_tried_again()); };
  ASSERT_TRUE(DeleteFileW(first_.c_str()));
  ASSERT_TRUE(desk_test::pump_until([&] { return !holds(first_); })) << describe_views(*c_);
  ASSERT_TRUE(RemoveDirectoryW(stick_.c_str())) << GetLastError();
  deleted_ = true;
  // Windows ends the pending read of a deleted folder; Wine leaves it pending, so the test ends it.
  ASSERT_TRUE(CancelIoEx(watch_handle(), nullptr));
  // The watch of the folder that held it is made, and the folder listed (in vain) from there.
  ASSERT_TRUE(desk_test::pump_until([&] { return opened(holder) && awaited() && tried_again(); }))
      << describe_views(*c_);
  const HANDLE waiting = opened(holder);
  const size_t opens = opens_of(holder);
  EXPECT_EQ(notice(DBT_DEVICEQUERYREMOVE, waiting), TRUE);
  EXPECT_FALSE(awaited()) << "the watch that waits for the folder still holds the stick";
  EXPECT_TRUE(desk_test::pump_until([&] { return c_->watcher().retired_count() == 0; })) << "its handle is open";

  EXPECT_EQ(notice(DBT_DEVICEQUERYREMOVEFAILED, waiting), TRUE);
  ASSERT_TRUE(desk_test::pump_until([&] { return awaited() && opens_of(holder) > opens; }))
      << "a refused removal left the deleted folder unawaited";
  deleted_ = false;
  ASSERT_TRUE(CreateDirectoryW(stick_.c_str(), nullptr)) << GetLastError();
  const std::wstring back = make_file(stick_, L"back.txt");
  EXPECT_TRUE(desk_test::pump_until([&] { return holds(back) && watched() && !awaited(); })) << describe_views(*c_);
}

// The system's own volume is never removed: a box of a folder on it registers for no device notices (under Wine
// the first registration alone costs the start about a megabyte), while a folder on another volume does.
TEST(StickRemovalVolumes, OnlyAFolderOnAVolumeThatCanBeRemovedListensForItsRemoval) {
  struct volume_case {
    const char* name;
    std::wstring folder;
    bool listens;
  };
  // The scratch folders lie with the Windows folder on C:; Wine's Z: is another volume.
  wchar_t unix_temp[MAX_PATH] = L"Z:\\tmp\\tessarine-volume-";
  wcscat(unix_temp, std::to_wstring(GetCurrentProcessId()).c_str());
  const volume_case cases[] = {{"the system's volume", test_support::make_scratch_subdir(L"system_volume"), false},
                               {"another volume", unix_temp, true}};
  for (const volume_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CreateDirectoryW(c.folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    make_file(c.folder, L"first.txt");
    {
      container_rig rig(test_support::make_scratch_subdir(L"cache"));
      rig.run_jobs = true;
      std::shared_ptr<desk::desk_container> c_ = rig.start_with([](desk::container_env&) {});
      view_ptr box = c_->create_view(L"", 0, RECT{10, 10, 280, 330}, c_->desktop_views()[0]->element_id(),
                                     category_data::type_folder, c.folder, c.folder.c_str());
      ASSERT_TRUE(box);
      c_->send_message(desk::kMsgEnumFolderBox, static_cast<WPARAM>(box->element_id()), 0);
      auto watched = [&] {
        for (const std::wstring& f : c_->watched_folders()) {
          if (_wcsicmp(f.c_str(), c.folder.c_str()) == 0) return true;
        }
        return false;
      };
      ASSERT_TRUE(desk_test::pump_until(watched)) << describe_views(*c_);
      // The desktop's own folders, watched too, lie on the system's volume.
      EXPECT_EQ(c_->watcher().removal_listeners(), c.listens ? 1u : 0u)
          << c_->watched_folders().size() << " folders watched";
    }
    if (c.listens) test_support::remove_tree(c.folder);
  }
}

}  // namespace
