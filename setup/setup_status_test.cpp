/*
 * Checks the parts of status reporting that need neither a window nor a worker thread: the
 * reaction chosen for each status code, the arithmetic of the progress counter, and the tracker
 * that keeps the first error while handing reports on.
 */
#include "setup/setup_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup {
namespace {

TEST(SetupStatus, EachCodeHasItsReaction) {
  using r = status_reaction;
  struct Case {
    int status;
    r::kind what;
    const wchar_t* text;
  } cases[] = {
      {0, r::show_progress, nullptr},
      {1, r::finish, nullptr},
      {2, r::none, nullptr},
      {3, r::show_error, L"STRID_DESK_INST_ERROR_UNZIP"},
      {4, r::show_error, L"STRID_DESK_INST_ERROR_CREATE_DIR"},
      {5, r::show_error, L"STRID_DESK_INST_ERROR_WRITE_FILE"},
      {6, r::remember_registry, L"STRID_DESK_INST_ERROR_REGISTER"},  // no longer closes the window
      {7, r::remember_registry, L"STRID_DESK_INST_ERROR_REGISTER"},
      {8, r::show_error, L"STRID_DESK_INST_ERROR_NO_EMBEDDED_FILE"},
      {9, r::show_error, L"STRID_DESK_INST_ERROR_EMBEDDED_FILE"},
      {10, r::show_error, L"STRID_DESK_INST_ERROR_PUT_BACK"},
      {11, r::show_error, L"STRID_DESK_INST_ERROR_FOREIGN_REMOVER"},
      {12, r::show_error, L"STRID_DESK_SETUP_FOLDER_MISSING"},
      {13, r::show_error, L"STRID_DESK_REMOVE_NOT_INSTALLED"},
      {14, r::show_error, L"STRID_DESK_SETUP_BUSY"},
      {15, r::none, nullptr},
      {-1, r::none, nullptr},
  };
  for (const Case& c : cases) {
    const status_reaction got = react_to_status(c.status);
    EXPECT_EQ(got.what, c.what) << c.status;
    // A reaction without a text has a null text_id, and a wstring must not be built from null, so
    // both sides turn null into an empty string first.
    EXPECT_EQ(got.text_id ? std::wstring(got.text_id) : L"", c.text ? std::wstring(c.text) : L"") << c.status;
  }
}

TEST(SetupStatus, ProgressNeverGoesDownAndStopsAt100) {
  progress_counter p;
  std::vector<int> seen;
  seen.push_back(p.add());         // an item
  seen.push_back(p.raise_to(0));   // a percentage below what the items made
  seen.push_back(p.add());
  seen.push_back(p.raise_to(40));
  seen.push_back(p.add());         // items keep counting on top
  seen.push_back(p.raise_to(30));  // a lower percentage later changes nothing
  seen.push_back(p.raise_to(99));
  // 99 plus 5 would be 104 and is held at 100; the negative step further down does not lower it.
  seen.push_back(p.add(5));
  seen.push_back(p.raise_to(250));
  seen.push_back(p.add(-7));
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 40, 41, 41, 99, 100, 100, 100}));
  p.reset();
  EXPECT_EQ(p.value(), 0);

  // An empty total gives 0 instead of a division by zero. Results round down: 999 of 1000 is 99.9
  // and gives 99, so the bar is not full before the last item.
  EXPECT_EQ(percent_of(0, 0), 0);
  EXPECT_EQ(percent_of(1, 1000), 0);
  EXPECT_EQ(percent_of(999, 1000), 99);
  EXPECT_EQ(percent_of(1000, 1000), 100);
  // Both counts exceed 32 bits, so a narrower type would spoil the result.
  EXPECT_EQ(percent_of(5000000000ull, 10000000000ull), 50);
}

class recording : public Isetup_reporter {
 public:
  void progress(int v) override { progress_.push_back(v); }
  void status(int c) override { statuses.push_back(c); }
  std::vector<int> progress_;
  std::vector<int> statuses;
};

TEST(SetupStatus, TheFirstErrorIsKeptAndEveryReportPassedOn) {
  recording next;
  error_tracker tracker(&next);
  // 6 is the first error; the later 5 does not replace it, and 0, 2 and 1 are not errors.
  for (int code : {0, 6, 5, 2, 1}) tracker.status(code);
  tracker.progress(7);
  EXPECT_EQ(tracker.first_error(), 6);
  EXPECT_EQ(next.statuses, (std::vector<int>{0, 6, 5, 2, 1}));
  EXPECT_EQ(next.progress_, (std::vector<int>{7}));

  // Without a next reporter the tracker still records. 2 is no error, so 9 becomes the first.
  error_tracker silent;
  for (int code : {0, 1}) silent.status(code);
  EXPECT_EQ(silent.first_error(), 0);
  silent.status(2);
  silent.status(9);
  EXPECT_EQ(silent.first_error(), 9);
}

}  // namespace
}  // namespace setup
