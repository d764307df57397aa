// The start never waits on the desktop's thread: a read ahead of the caches held by a folder that does not answer,
// and the program's whole start under the wait guard.
#include "desk/desk_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "desk/bench_probe.h"
#include "desk/cache_preload.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/program_test_support.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "tools/standin_shell/standin_client.h"
#include "win/handle.h"

namespace {

// The read ahead of the caches is held (a folder of the cache's items on a share that stops answering): the start
// waits for it a limited time, then goes on with stand-in boxes and saves nothing over the cache; the cache's boxes
// come once the read ended, and the user, whose boxes came a moment late, was told nothing.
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
  auto ui = std::make_shared<desk_test::recording_backup_ui>();
  auto c = rig.start_with([&](desk::container_env& env) {
    env.preload = &preload;
    env.backup_ui = ui;
  });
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
  EXPECT_TRUE(ui->told.empty()) << "the user was told that the boxes could not be read";
}

// The program's start (app/main.cpp: the caches read ahead, the settings, the windows, the desktop's listing and
// organise, the first paint) waits on nothing on the desktop's thread. The program as the tests build it with the
// wait guard on (testing/guarded_program.cpp) starts on the stand-in desktop until every box painted its items;
// then it tells what was noted on its UI thread and its longest message.
TEST(StartWaits, TheProgramsStartWaitsOnNothingOnTheDesktopsThread) {
  standin::shell_process shell;
  ASSERT_TRUE(shell.start()) << shell.error();
  program_test::leftover_guard leftovers;
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring painted_name = L"Local\\tessarine-start-painted-" + tag;
  const std::wstring ask_name = L"Local\\tessarine-guard-ask-" + tag, told_name = L"Local\\tessarine-guard-told-" + tag;
  win::unique_handle painted(CreateEventW(nullptr, TRUE, FALSE, painted_name.c_str()));
  win::unique_handle ask(CreateEventW(nullptr, FALSE, FALSE, ask_name.c_str()));
  win::unique_handle told(CreateEventW(nullptr, FALSE, FALSE, told_name.c_str()));
  ASSERT_TRUE(painted && ask && told);
  const std::wstring notes_file = test_support::make_scratch_subdir(L"guard") + L"\\notes.txt";
  const std::pair<const wchar_t*, std::wstring> variables[] = {{bench_probe::k_event_variable, painted_name},
                                                               {L"TESSARINE_GUARD_NOTES", notes_file},
                                                               {L"TESSARINE_GUARD_ASK", ask_name},
                                                               {L"TESSARINE_GUARD_TOLD", told_name}};
  for (const auto& [name, value] : variables) ASSERT_TRUE(SetEnvironmentVariableW(name, value.c_str()));
  program_test::program started;
  const bool began = started.start(L"-tlimited -fboot", program_test::guarded_program_path());
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, nullptr);
  ASSERT_TRUE(began);
  ASSERT_EQ(WaitForSingleObject(painted.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0)
      << "the start never painted its boxes; exit code " << started.wait(0);
  SetEvent(ask.get());
  ASSERT_EQ(WaitForSingleObject(told.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0) << "the notes were not told";
  std::string notes;
  ASSERT_TRUE(test_support::read_file(notes_file, notes));
  const std::string longest = notes.substr(0, notes.find('\n'));
  std::printf("the start: %s\n", longest.c_str());
  EXPECT_EQ(notes.find('\n'), notes.size() - 1) << "the start's calls that can wait on the desktop's thread:\n"
                                                  << notes.substr(notes.find('\n') + 1);
  if (HWND desk = program_test::wait_for_desk_window(shell, 0)) PostMessageW(desk, WM_CLOSE, 0, 0);
  EXPECT_EQ(started.wait(), 0u);
}

}  // namespace
