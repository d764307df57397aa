#include "desk/cache_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/pump.h"
#include "win/handle.h"

namespace {

// A write held by a folder that does not answer (a cache folder on a share): the saves that come meanwhile return
// at once, however many they are, and none of them is written by the thread that saves; once the held write comes
// back, the last of them is written.
TEST(CacheWriter, SavesWhileAWriteIsHeldNeverWriteOnTheSaversThread) {
  win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<DWORD> saver{0};
  std::atomic<int> written_by_saver{0};
  std::atomic<int> last_written{-1};
  auto job = [&](int n) -> desk::cache_writer::job {
    return [&, n] {
      if (n == 0) {
        SetEvent(entered.get());
        WaitForSingleObject(release.get(), INFINITE);
      }
      if (GetCurrentThreadId() == saver.load()) ++written_by_saver;
      last_written = n;
      return desk::cache_writer::outcome{};
    };
  };
  struct open_gate {
    HANDLE release;
    ~open_gate() { SetEvent(release); }  // a writer held by a failed check ends
  } gate{release.get()};
  desk::cache_writer writer(nullptr);
  writer.write_later(job(0));
  ASSERT_EQ(WaitForSingleObject(entered.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);

  // More saves than a worker's wake-ups count (the timer's saves of a long afternoon with a share away).
  constexpr int kSaves = 1100;
  std::atomic<bool> saved{false};
  std::thread saves([&] {
    saver = GetCurrentThreadId();
    for (int n = 1; n <= kSaves; ++n) writer.write_later(job(n));
    saved = true;
  });
  const bool returned = test_support::wait_until([&] { return saved.load(); });
  SetEvent(release.get());
  saves.join();
  EXPECT_TRUE(returned) << "a save waited for the held write";
  ASSERT_TRUE(writer.wait_idle());
  EXPECT_EQ(written_by_saver.load(), 0);
  EXPECT_EQ(last_written.load(), kSaves);
  EXPECT_EQ(writer.writes(), 2u);
}

}  // namespace
