// The start never waits without end: a read ahead of the caches held by a folder that does not answer.
#include "desk/desk_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "desk/cache_preload.h"
#include "items/listing_ahead.h"
#include "testing/desk/desk_test_support.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "testing/wait_guard_on.h"
#include "win/handle.h"

namespace {

// The read ahead of the caches is held (a folder of the cache's items on a share that stops answering): the start
// waits for it a limited time, then goes on with stand-in boxes and saves nothing over the cache; the cache's boxes
// come once the read ended.
TEST(StartWaits, AReadAheadThatDoesNotAnswerLetsTheStartGoOnAndItsBoxesComeOnceItEnds) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  std::uint32_t box_id = 0;
  {
    desk_test::container_rig rig(cache);
    auto c = rig.start();
    desk::view_ptr box = c->create_view(L"Kept", 0, RECT{0, 0, 270, 400}, c->desktop_views()[0]->element_id(),
                                  category_data::type_category, L"", nullptr);
    ASSERT_TRUE(box);
    box_id = box->box_id();
    ASSERT_TRUE(c->save_cache());
  }
  std::string saved;
  ASSERT_TRUE(test_support::read_file(cache + L"\\desk.cache", saved));

  win::unique_handle listing(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win::unique_handle answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> gave_up{false};
  struct let_go {
    HANDLE answer;
    ~let_go() { SetEvent(answer); }
  } release{answer.get()};
  desk::cache_preload preload;
  preload.set_take_wait(300);
  const HANDLE listing_event = listing.get(), answer_event = answer.get();
  ASSERT_TRUE(preload.start(cache, {}, [&gave_up, listing_event, answer_event] {
    SetEvent(listing_event);
    if (WaitForSingleObject(answer_event, 20000) != WAIT_OBJECT_0) gave_up = true;
    return std::vector<std::wstring>{};
  }));
  ASSERT_EQ(WaitForSingleObject(listing.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);

  desk_test::container_rig rig(cache);
  auto c = rig.start_with([&](desk::container_env& env) { env.preload = &preload; });
  EXPECT_FALSE(gave_up.load()) << "the start waited for the read ahead";
  EXPECT_TRUE(c->last_load().desk_unread);
  EXPECT_FALSE(c->view_by_box_id(box_id));
  c->save_cache();
  std::string kept;
  ASSERT_TRUE(test_support::read_file(cache + L"\\desk.cache", kept));
  EXPECT_EQ(kept, saved) << "the stand-ins were saved over the cache";

  SetEvent(answer.get());
  EXPECT_TRUE(test_support::pump_until([&] { return c->view_by_box_id(box_id) != nullptr; }));
  EXPECT_FALSE(c->last_load().desk_unread);
}

// Whether the cache folder holds a desk cache at all (a first start lists the desktop ahead) is asked on the read
// ahead's thread: the desktop's thread never looks into a cache folder, which may not answer.
TEST(StartWaits, WhetherThereIsADeskCacheIsAskedOffTheDesktopsThread) {
  const std::wstring cache = test_support::make_scratch_subdir(L"cache");
  test_support::wait_guard_on guard;
  desk::cache_preload preload;
  listing_ahead listing;
  ASSERT_TRUE(desk::start_reading_ahead(preload, listing, cache, {}));
  desk::cache_contents read;
  ASSERT_TRUE(preload.take(cache, read));
  EXPECT_TRUE(listing.finished(test_support::kWaitLimitMs)) << "a first start did not list the desktop ahead";
  const std::wstring looks = guard.described();
  EXPECT_TRUE(looks.empty()) << "the desktop's thread looked: " << std::string(looks.begin(), looks.end());
}

}  // namespace
