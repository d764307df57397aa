// The container's icon workers with test pictures: an item that shows a thumbnail gets its icon, then its
// thumbnail from the same workers, and never before an icon asked for in the meantime; a folder whose items hold
// their workers holds no other folder's icons; the folders of the machine's fixed disks share their workers.
#include "desk/icon_jobs.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/items/icon_test_support.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/handle.h"

namespace {

using test_support::pump_until;

// What the workers asked the shell for, in order: the path and whether it was the icon (true) or the thumbnail.
using asked = std::pair<std::wstring, bool>;

// The container's part: an answer goes to the item, and a first pass of an item that shows thumbnails asks for
// the second.
class answers : public Iextract_icon_event {
 public:
  explicit answers(desk::icon_jobs& jobs) : jobs_(jobs) {}
  void icon_ready(icon_request& r) override {
    got.push_back({r.path, r.icon_only});
    if (!r.icon_only && r.icon) thumbnail_edge = static_cast<int>(r.icon->GetWidth());
    jobs_.second_pass(this, r);
  }
  std::vector<asked> got;
  int thumbnail_edge = -1;

 private:
  desk::icon_jobs& jobs_;
};

// With up to `PerFolder` workers for each folder.
template <unsigned PerFolder>
class icon_jobs_test : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    app_icon::sources s;
    // Icons are 32 pixels square, thumbnails 40 wide; a path with "gate" holds its worker until released.
    s.shell_image = [this](const std::wstring& path, int, bool icon_only) -> HBITMAP {
      {
        std::lock_guard<std::mutex> l(lock_);
        asked_.push_back({path, icon_only});
        if (path.starts_with(L"C:")) fixed_disk_threads_.insert(::GetCurrentThreadId());
      }
      if (path.find(L"gate") != std::wstring::npos) {
        ::SetEvent(in_gate_.get());
        ::WaitForSingleObject(gate_.get(), test_support::kWaitLimitMs);
      }
      return icon_only ? items_test::make_solid(32, 32, 0xFF204060) : items_test::make_solid(40, 30, 0xFF806040);
    };
    s.shell_icon = [](const std::wstring&, int) -> HICON { return nullptr; };
    s.overlay_icon = [](const std::wstring&, int, std::uint64_t&) -> HICON { return nullptr; };
    s.may_have_thumbnail = [](const std::wstring& path) { return path.size() > 4 && path.ends_with(L".png"); };
    jobs_.set_sources(s);
  }
  void TearDown() override {
    jobs_.stop();
    Gdiplus::GdiplusShutdown(token_);
  }
  // A box's request: an icon first, and a thumbnail after it where the shell shows thumbnails.
  void ask(const std::wstring& path, bool thumbnails_shown) {
    icon_request r;
    r.path = path;
    r.icon_size = 32;
    r.overlay_size = 32;
    r.final_icon_only = !thumbnails_shown;
    jobs_.request(&answers_, r);
  }
  std::vector<asked> asked_so_far() {
    std::lock_guard<std::mutex> l(lock_);
    return asked_;
  }

  win::com_init com_;
  ULONG_PTR token_ = 0;
  // C: is a fixed disk, E: a stick.
  desk::icon_jobs jobs_{PerFolder, [](const std::wstring& root) -> UINT {
                          return root[0] == L'E' ? DRIVE_REMOVABLE : DRIVE_FIXED;
                        }};
  answers answers_{jobs_};
  std::mutex lock_;
  std::vector<asked> asked_;
  std::set<DWORD> fixed_disk_threads_;
  win::unique_handle gate_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::unique_handle in_gate_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

using IconJobs = icon_jobs_test<1>;
using IconJobsByFolder = icon_jobs_test<3>;

TEST_F(IconJobs, AThumbnailComesAfterItsIconAndAfterEveryIconAskedMeanwhile) {
  ask(L"C:\\desk\\photo.png", true);
  ask(L"C:\\desk\\gate.txt", false);
  // The photo's icon is in while the worker is held: its thumbnail is asked for now, before a.txt and b.txt.
  ASSERT_TRUE(pump_until([&] { return !answers_.got.empty(); }));
  EXPECT_EQ(answers_.got.front(), (asked{L"C:\\desk\\photo.png", true}));
  ASSERT_EQ(::WaitForSingleObject(in_gate_.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  ask(L"C:\\desk\\a.txt", true);
  ask(L"C:\\desk\\b.txt", false);
  ::SetEvent(gate_.get());
  ASSERT_TRUE(pump_until([&] { return answers_.got.size() == 6; }));

  std::vector<asked> order{{L"C:\\desk\\photo.png", true},
                           {L"C:\\desk\\gate.txt", true},
                           {L"C:\\desk\\a.txt", true},
                           {L"C:\\desk\\b.txt", true},
                           {L"C:\\desk\\photo.png", false}};
  EXPECT_EQ(asked_so_far(), order);
  EXPECT_EQ(answers_.thumbnail_edge, 40) << "the photo ends with its thumbnail";
  // a.txt wants a thumbnail too, after the photo's: its type has none, so the shell is not asked and the item
  // keeps its icon.
  order.push_back({L"C:\\desk\\a.txt", false});
  EXPECT_EQ(answers_.got, order);
}

TEST_F(IconJobsByFolder, ItemsOfAShareThatDoesNotAnswerHoldNoOtherFoldersIcons) {
  // More items of the share than a folder has workers, all held, and then the desktop's own items.
  for (const wchar_t* name : {L"gate1.txt", L"gate2.txt", L"gate3.txt", L"gate4.txt"}) {
    ask(std::wstring(L"\\\\server\\share\\") + name, false);
  }
  ASSERT_EQ(::WaitForSingleObject(in_gate_.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  ask(L"C:\\desk\\a.txt", false);
  ask(L"C:\\desk\\b.txt", false);
  const bool answered = pump_until([&] { return answers_.got.size() >= 2; });
  ::SetEvent(gate_.get());
  ASSERT_TRUE(answered) << "the desktop's icons waited behind the share's";
  // The desktop's two items may have two workers, so either may answer first.
  const std::vector<asked> desktop_first{{L"C:\\desk\\a.txt", true}, {L"C:\\desk\\b.txt", true}};
  std::vector<asked> first_two(answers_.got.begin(), answers_.got.begin() + 2);
  std::sort(first_two.begin(), first_two.end());
  EXPECT_EQ(first_two, desktop_first) << "the desktop's icons come while the share holds its own";
  // The share's items get theirs once it answers.
  ASSERT_TRUE(pump_until([&] { return answers_.got.size() == 6; }));
}

TEST_F(IconJobsByFolder, TheFixedDisksFoldersShareTheirWorkersAndAStickHasItsOwn) {
  // Many items of the desktop's two folders, all held: they share one group of workers (each worker is a thread
  // for the whole run). A stick's item still gets its icon meanwhile.
  for (const wchar_t* folder : {L"C:\\Users\\me\\Desktop\\", L"C:\\Users\\Public\\Desktop\\"}) {
    for (int i = 0; i < 8; ++i) ask(folder + std::wstring(L"gate") + std::to_wstring(i) + L".txt", false);
  }
  ASSERT_EQ(::WaitForSingleObject(in_gate_.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  ask(L"E:\\photos\\a.txt", false);
  const bool answered = pump_until([&] { return !answers_.got.empty(); });
  ::SetEvent(gate_.get());
  ASSERT_TRUE(answered) << "the stick's icon waited behind the desktop's";
  EXPECT_EQ(answers_.got.front(), (asked{L"E:\\photos\\a.txt", true}));
  ASSERT_TRUE(pump_until([&] { return answers_.got.size() == 17; }));
  std::lock_guard<std::mutex> l(lock_);
  EXPECT_LE(fixed_disk_threads_.size(), 3u) << "the desktop's two folders took workers of their own";
}

// Where a shortcut's icon is read from, as the shortcut names it: its icon's file, else its target; an internet
// shortcut's own picture, else the shortcut itself (the browser's icon), as for any other item.
TEST(IconSources, AShortcutsIconIsReadFromItsIconFileElseItsTarget) {
  win::com_init com;
  const std::wstring dir = test_support::make_scratch_subdir(L"icon sources");
  ::SetEnvironmentVariableW(L"TESSARINE_ICON_SHARE", L"\\\\server\\icons");
  const struct {
    const char* name;
    std::wstring file;
    std::function<bool(const std::wstring&)> make;
    std::wstring source;  // empty: the file itself
  } cases[] = {
      {"a shortcut to a share's file", dir + L"\\report.lnk",
       [](const std::wstring& f) { return items_test::make_link(f, L"\\\\server\\share\\report.txt"); },
       L"\\\\server\\share\\report.txt"},
      {"a shortcut with an icon of its own", dir + L"\\tool.lnk",
       [](const std::wstring& f) {
         return items_test::make_link(f, L"C:\\tools\\tool.exe", L"%TESSARINE_ICON_SHARE%\\tool.ico");
       },
       L"\\\\server\\icons\\tool.ico"},
      {"an internet shortcut with a picture", dir + L"\\site.url",
       [](const std::wstring& f) {
         return test_support::write_file(f, "[InternetShortcut]\r\nURL=https://example.org/\r\n"
                                            "IconFile=\\\\server\\icons\\site.ico\r\nIconIndex=0\r\n");
       },
       L"\\\\server\\icons\\site.ico"},
      {"an internet shortcut without", dir + L"\\plain.url",
       [](const std::wstring& f) { return test_support::write_file(f, "[InternetShortcut]\r\nURL=https://example.org/\r\n"); },
       L""},
      {"a file", dir + L"\\notes.txt", [](const std::wstring& f) { return test_support::write_file(f, "x"); }, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(c.file));
    EXPECT_EQ(desk::icon_jobs::icon_source_of(c.file), c.source.empty() ? c.file : c.source);
  }
  ::SetEnvironmentVariableW(L"TESSARINE_ICON_SHARE", nullptr);
}

}  // namespace
