#include "items/app_icon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include <shlobj.h>

#include "items/icon_convert.h"
#include "testing/items/icon_test_support.h"
#include "testing/test_support.h"
#include "testing/pump.h"
#include "win/handle.h"

using test_support::pump_until;

namespace {

TEST(AppIconSizes, ClassesPixelsAndKeys) {
  struct row {
    int size, cls, pixels;
  };
  const row rows[] = {{1, 0, 16},  {16, 0, 16},  {17, 1, 32},  {32, 1, 32},  {33, 2, 48},   {48, 2, 48},
                      {49, 3, 96}, {96, 3, 96},  {97, 5, 256}, {100, 5, 256}, {512, 5, 256},
                      // No size (a box record without one): the default size, never a class of 0 pixels.
                      {0, 2, 48},  {-5, 2, 48}};
  for (const row& r : rows) {
    EXPECT_EQ(app_icon::size_class(r.size), r.cls) << r.size;
    EXPECT_EQ(app_icon::class_pixels(app_icon::size_class(r.size)), r.pixels) << r.size;
  }
  EXPECT_EQ(app_icon::class_pixels(4), 128);
  struct overlay_row {
    int size, cls;
  };
  const overlay_row overlays[] = {{0, 0}, {31, 0}, {32, 1}, {48, 1}, {49, 2}, {256, 2}};
  for (const auto& r : overlays) EXPECT_EQ(app_icon::overlay_class(r.size), r.cls) << r.size;
  EXPECT_EQ(app_icon::overlay_key(1, 5), 0x532582b74577a554ull);
  EXPECT_EQ(app_icon::overlay_key(0, 12), 0xb90fcde14e114313ull);
}

class collector : public Iextract_icon_event {
 public:
  void icon_ready(icon_request& r) override { done.push_back(r); }
  std::vector<icon_request> done;
};

// Sources made of test pictures; counts what the job asked of them.
class fake_shell {
 public:
  app_icon::sources make() {
    app_icon::sources s;
    s.shell_image = [this](const std::wstring& path, int size, bool icon_only) -> HBITMAP {
      sizes_seen.push_back(size);
      if (!icon_only) thumbnails++;
      if (path.find(L"blank") != std::wstring::npos) return nullptr;
      if (gate) {
        worker_thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        SetEvent(in_gate.get());
        WaitForSingleObject(gate.get(), 60000);
      }
      // Degenerate pictures as the shell gives them at times: Wine's 1x1, an empty transparent square.
      if (path.find(L"tiny") != std::wstring::npos) return items_test::make_solid(1, 1, 0);
      if (path.find(L"clear") != std::wstring::npos) return items_test::make_solid(size, size, 0);
      if (path.find(L"wide") != std::wstring::npos) return items_test::make_solid(size, size / 8, 0xFF204060);
      return items_test::make_solid(size, size, 0xFF204060);
    };
    // The system image list's icon: 20 pixels, so a result shows where it came from.
    s.shell_icon = [this](const std::wstring& path, int size) -> HICON {
      icon_sizes_seen.push_back(size);
      if (path.find(L"noicon") != std::wstring::npos) return nullptr;
      if (path.find(L"emptyicon") != std::wstring::npos) {
        return items_test::make_icon(kIconEdge, kIconEdge, [](int, int) { return 0u; });
      }
      return items_test::make_icon(kIconEdge, kIconEdge, [](int, int) { return 0xFF00A000u; });
    };
    s.overlay_icon = [this](const std::wstring&, int, std::uint64_t& key) -> HICON {
      overlays_asked++;
      key = 7;
      return items_test::make_icon(16, 16, [](int, int) { return 0xFF112233u; });
    };
    s.default_icon = [this](int pixels) -> HICON {
      default_pixels.push_back(pixels);
      return items_test::make_icon(pixels, pixels, [](int, int) { return 0xFF808080u; });
    };
    return s;
  }
  static constexpr UINT kIconEdge = 20;
  // Worker-thread values are read by the test only after the job reported back.
  std::vector<int> sizes_seen, icon_sizes_seen;
  std::atomic<int> thumbnails{0}, overlays_asked{0};
  std::vector<int> default_pixels;
  win::unique_handle gate, in_gate;
  HANDLE worker_thread = nullptr;
};

class AppIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    job_.set_sources(shell_.make());
  }
  void TearDown() override {
    job_.stop();
    Gdiplus::GdiplusShutdown(token_);
  }
  static icon_request req(const std::wstring& path, int size, bool icon_only = true, bool wic = false) {
    icon_request r;
    r.path = path;
    r.icon_size = size;
    r.overlay_size = size;
    r.icon_only = icon_only;
    r.wic_mode = wic;
    return r;
  }

  win::com_init com_;
  ULONG_PTR token_ = 0;
  fake_shell shell_;
  collector listener_;
  app_icon job_;
};

TEST_F(AppIcon, RequestsComeBackWithIconsAndSharedOverlays) {
  icon_request empty = req(L"", 32);
  EXPECT_FALSE(job_.request(&listener_, empty));
  icon_request a = req(L"C:\\x\\same.txt", 32), b = req(L"C:\\x\\same.txt", 32);
  ASSERT_TRUE(job_.request(&listener_, a));
  ASSERT_TRUE(job_.request(&listener_, b));
  EXPECT_NE(a.task_name, b.task_name);
  EXPECT_EQ(std::stoull(b.task_name), std::stoull(a.task_name) + 1);
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 2; }));
  std::set<std::wstring> names;
  for (const auto& r : listener_.done) {
    names.insert(r.task_name);
    ASSERT_TRUE(r.icon);
    EXPECT_EQ(r.icon->GetWidth(), 32u);
    ASSERT_TRUE(r.overlay);
    EXPECT_EQ(r.path, L"C:\\x\\same.txt");
  }
  EXPECT_EQ(names, (std::set<std::wstring>{a.task_name, b.task_name}));
  // One conversion per overlay key: both results hold the same picture.
  EXPECT_EQ(listener_.done[0].overlay.get(), listener_.done[1].overlay.get());
}

TEST_F(AppIcon, ThumbnailPassHasNoOverlayAndFailuresStillComeBack) {
  icon_request thumb = req(L"C:\\x\\photo.jpg", 96, false);
  icon_request blank = req(L"C:\\x\\blank-noicon.txt", 48);
  ASSERT_TRUE(job_.request(&listener_, thumb));
  ASSERT_TRUE(job_.request(&listener_, blank));
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 2; }));
  EXPECT_TRUE(listener_.done[0].icon);
  EXPECT_FALSE(listener_.done[0].overlay);
  EXPECT_EQ(shell_.thumbnails, 1);
  EXPECT_FALSE(listener_.done[1].icon);  // no picture: the box keeps its placeholder
  EXPECT_TRUE(listener_.done[1].overlay);
  EXPECT_EQ(shell_.overlays_asked, 1);
}

// A picture that cannot stand for the item is a failure: the system image list's icon takes its place, and
// without that the result stays empty so the box keeps the default icon it holds as placeholder.
TEST_F(AppIcon, UnusablePicturesFallBackToTheShellIcon) {
  struct row {
    const wchar_t* path;
    bool icon_only;
    bool falls_back;
    UINT width;  // of the result; 0: none
  };
  const row rows[] = {
      {L"C:\\x\\good.txt", true, false, 48},
      {L"C:\\x\\tiny.txt", true, true, fake_shell::kIconEdge},
      {L"C:\\x\\clear.txt", true, true, fake_shell::kIconEdge},
      {L"C:\\x\\blank.txt", true, true, fake_shell::kIconEdge},
      {L"C:\\x\\wide.jpg", false, false, 48},  // thumbnails keep their aspect
      {L"C:\\x\\tiny-noicon.txt", true, true, 0},
      {L"C:\\x\\tiny-emptyicon.txt", true, true, 0},
  };
  for (bool wic : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(testing::Message() << (wic ? "WIC " : "GDI+ ") << std::string(r.path, r.path + wcslen(r.path)));
      listener_.done.clear();
      shell_.icon_sizes_seen.clear();
      icon_request q = req(r.path, 48, r.icon_only, wic);
      q.placeholder = job_.default_icon_bitmap(48);
      q.wic_placeholder = job_.default_icon_wic(48);
      ASSERT_TRUE(job_.request(&listener_, q));
      ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
      const icon_request& done = listener_.done[0];
      EXPECT_EQ(shell_.icon_sizes_seen, r.falls_back ? std::vector<int>{48} : std::vector<int>{});
      UINT width = 0, height = 0;
      if (wic) {
        EXPECT_FALSE(done.icon);
        if (done.wic_icon) done.wic_icon->GetSize(&width, &height);
      } else {
        EXPECT_FALSE(done.wic_icon);
        if (done.icon) width = done.icon->GetWidth();
      }
      EXPECT_EQ(width, r.width);
      // The default icon given as placeholder comes back untouched: the box goes on showing it.
      EXPECT_EQ(done.placeholder.get(), q.placeholder.get());
      EXPECT_EQ(done.wic_placeholder.Get(), q.wic_placeholder.Get());
    }
  }
  ASSERT_TRUE(job_.default_icon_bitmap(48));
}

TEST_F(AppIcon, SizeZeroAsksForTheDefaultSize) {
  icon_request none = req(L"C:\\x\\a.txt", 0);
  ASSERT_TRUE(job_.request(&listener_, none));
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
  ASSERT_EQ(shell_.sizes_seen, std::vector<int>{app_icon::kDefaultIconSize});
  ASSERT_TRUE(listener_.done[0].icon);
  EXPECT_EQ(listener_.done[0].icon->GetWidth(), static_cast<UINT>(app_icon::kDefaultIconSize));
  auto d = job_.default_icon_bitmap(0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetWidth(), 48u);
}

TEST_F(AppIcon, WicModeGivesBitmapSources) {
  icon_request w = req(L"C:\\x\\a.txt", 32, true, true);
  ASSERT_TRUE(job_.request(&listener_, w));
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
  const icon_request& r = listener_.done[0];
  EXPECT_FALSE(r.icon);
  ASSERT_TRUE(r.wic_icon);
  ASSERT_TRUE(r.wic_overlay);
  UINT cx = 0, cy = 0;
  r.wic_icon->GetSize(&cx, &cy);
  EXPECT_EQ(cx, 32u);
  WICPixelFormatGUID f{};
  r.wic_icon->GetPixelFormat(&f);
  EXPECT_TRUE(IsEqualGUID(f, GUID_WICPixelFormat32bppPBGRA));
}

TEST_F(AppIcon, DefaultIconsOncePerClass) {
  auto a = job_.default_icon_bitmap(100);
  auto b = job_.default_icon_bitmap(97);
  auto c = job_.default_icon_bitmap(96);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->GetWidth(), 256u);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetWidth(), 96u);
  auto w = job_.default_icon_wic(20);
  auto w2 = job_.default_icon_wic(32);
  ASSERT_TRUE(w);
  EXPECT_EQ(w.Get(), w2.Get());
  EXPECT_EQ(shell_.default_pixels, (std::vector<int>{256, 96, 32}));
}

// A default icon that cannot be made leaves the placeholder empty, and the next call tries again: once the icon
// can be made, it is made once and kept.
TEST_F(AppIcon, AMissingDefaultIconIsTriedAgainByTheNextCall) {
  app_icon job;
  int tries = 0;
  bool can_make = false;
  app_icon::sources s;
  s.default_icon = [&](int pixels) -> HICON {
    ++tries;
    return can_make ? items_test::make_icon(pixels, pixels, [](int, int) { return 0xFF808080u; }) : nullptr;
  };
  job.set_sources(s);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(job.default_icon_bitmap(48));
    EXPECT_FALSE(job.default_icon_wic(48));
  }
  EXPECT_EQ(tries, 6);
  can_make = true;
  EXPECT_TRUE(job.default_icon_bitmap(48));
  EXPECT_TRUE(job.default_icon_bitmap(48));
  EXPECT_EQ(tries, 7) << "made once, then kept";
}

// The system's own default icon, without test sources: found where the system keeps it (or in its older home when
// the newer one lacks it, as Wine's does), so a paint never has to try again for each item.
TEST(AppIconSystem, TheSystemsDefaultIconIsFoundAndKept) {
  app_icon job;
  auto a = job.default_icon_bitmap(48);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetWidth(), 48u);
  EXPECT_EQ(job.default_icon_bitmap(48).get(), a.get());
  EXPECT_TRUE(job.default_icon_wic(32));
}

// The thumbnail pass of a file whose type has no thumbnail handler asks the shell nothing (with the registry's
// own handlers: nobody registers the made-up type); folders and types with a handler are asked.
TEST_F(AppIcon, AThumbnailIsAskedOnlyWhereTheTypeMayHaveOne) {
  const std::wstring dir = test_support::make_scratch_subdir(L"thumbnail-pass");
  const std::wstring none = dir + L"\\a.tessarine-no-handler", folder = dir + L"\\folder";
  ASSERT_TRUE(test_support::write_file(none, "x"));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  app_icon job;
  job.set_sources(shell_.make());  // without may_have_thumbnail: the registry decides
  struct row {
    std::wstring path;
    bool icon_only, fall_back;
    int thumbnails_asked;
    bool icon;
  };
  const row rows[] = {
      {none, true, true, 0, true},     // the icon pass is always made
      {none, false, false, 0, false},  // a thumbnail after the icon: nothing to show, nothing asked
      {none, false, true, 0, true},    // a thumbnail with the icon to fall back on: the icon
      {folder, false, false, 1, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::string(r.path.begin(), r.path.end()) << (r.icon_only ? " icon" : " thumbnail"));
    listener_.done.clear();
    shell_.thumbnails = 0;
    icon_request q = req(r.path, 48, r.icon_only);
    q.fall_back_to_icon = r.fall_back;
    ASSERT_TRUE(job.request(&listener_, q));
    ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
    EXPECT_EQ(shell_.thumbnails, r.thumbnails_asked);
    EXPECT_EQ(static_cast<bool>(listener_.done[0].icon), r.icon);
  }
  job.stop();
}

TEST(FactoryRecord, GivesUpAfterARunOfUnusablePicturesAndTriesAgainNowAndThen) {
  factory_record f;
  for (int i = 0; i < factory_record::kGiveUpAfter; ++i) {
    ASSERT_TRUE(f.ask()) << i;
    f.answered(false);
  }
  int asked = 0;
  for (int i = 1; i <= 2 * factory_record::kRetryEvery; ++i) {
    if (f.ask()) {
      ++asked;
      EXPECT_EQ(i % factory_record::kRetryEvery, 0) << i;
      f.answered(false);
    }
  }
  EXPECT_EQ(asked, 2);
  // A usable picture on a retry trusts the factory again.
  while (!f.ask()) {
  }
  f.answered(true);
  for (int i = 0; i < factory_record::kGiveUpAfter; ++i) EXPECT_TRUE(f.ask());
  // A usable picture inside a run starts the count anew.
  factory_record g;
  for (int i = 0; i < factory_record::kGiveUpAfter - 1; ++i) g.answered(false);
  g.answered(true);
  g.answered(false);
  EXPECT_TRUE(g.ask());
}

// A factory that gives only unusable pictures (as Wine's) stops being asked for icons; the icons still come, from
// the system image list, and thumbnails are still asked of it.
TEST_F(AppIcon, AFactoryWithoutUsablePicturesIsNoLongerAskedForIcons) {
  const int n = factory_record::kGiveUpAfter + 5;
  for (int i = 0; i < n; ++i) {
    icon_request q = req(L"C:\\x\\tiny-" + std::to_wstring(i) + L".txt", 48);
    ASSERT_TRUE(job_.request(&listener_, q));
  }
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == static_cast<size_t>(n); }));
  EXPECT_EQ(shell_.sizes_seen.size(), static_cast<size_t>(factory_record::kGiveUpAfter));
  EXPECT_EQ(shell_.icon_sizes_seen.size(), static_cast<size_t>(n));
  for (const icon_request& done : listener_.done) {
    ASSERT_TRUE(done.icon);
    EXPECT_EQ(done.icon->GetWidth(), fake_shell::kIconEdge);
  }
  // A thumbnail pass asks the factory all the same.
  listener_.done.clear();
  icon_request thumb = req(L"C:\\x\\picture.jpg", 48, false);
  thumb.fall_back_to_icon = false;
  ASSERT_TRUE(job_.request(&listener_, thumb));
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
  EXPECT_EQ(shell_.thumbnails, 1);
  EXPECT_TRUE(listener_.done[0].icon);
}

TEST_F(AppIcon, UnknownTaskReachesTheListenerEmpty) {
  icon_request a = req(L"C:\\x\\a.txt", 16);
  ASSERT_TRUE(job_.request(&listener_, a));
  ASSERT_TRUE(pump_until([&] { return listener_.done.size() == 1; }));
  job_.finished(L"no-such-task");
  ASSERT_EQ(listener_.done.size(), 2u);
  EXPECT_TRUE(listener_.done[1].path.empty());
  EXPECT_FALSE(listener_.done[1].icon);
}

TEST_F(AppIcon, AfterStopNoListenerCall) {
  shell_.gate.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shell_.in_gate.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  icon_request a = req(L"C:\\x\\a.txt", 16), queued = req(L"C:\\x\\b.txt", 16);
  ASSERT_TRUE(job_.request(&listener_, a));
  ASSERT_EQ(WaitForSingleObject(shell_.in_gate.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(job_.request(&listener_, queued));
  job_.stop();  // the extraction in progress outlives the wait: it is left to finish, not cut off
  SetEvent(shell_.gate.get());
  win::unique_handle worker(shell_.worker_thread);
  ASSERT_EQ(WaitForSingleObject(worker.get(), test_support::kWaitLimitMs), WAIT_OBJECT_0);
  // The worker has posted its wake-up before it ended; a message posted now arrives after it.
  std::atomic<bool> marker{false};
  static std::atomic<bool>* s_marker = nullptr;
  s_marker = &marker;
  UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) { *s_marker = true; });
  ASSERT_TRUE(pump_until([&] { return marker.load(); }));
  KillTimer(nullptr, timer);
  EXPECT_TRUE(listener_.done.empty());
  EXPECT_EQ(shell_.sizes_seen.size(), 1u);  // the queued request was never extracted
}

}  // namespace

namespace {

class collector2 : public Iextract_icon_event {
 public:
  void icon_ready(icon_request& r) override { done.push_back(r); }
  std::vector<icon_request> done;
};

// True when a picture shows something: some pixel is not transparent and not every visible pixel is black.
bool shows_something(const std::vector<std::uint32_t>& argb) {
  bool visible = false, coloured = false;
  for (std::uint32_t p : argb) {
    if ((p >> 24) == 0) continue;
    visible = true;
    if ((p & 0xFFFFFF) != 0) coloured = true;
  }
  return visible && coloured;
}

std::vector<std::uint32_t> pixels_of(Gdiplus::Bitmap& b) {
  Gdiplus::Rect r(0, 0, static_cast<INT>(b.GetWidth()), static_cast<INT>(b.GetHeight()));
  Gdiplus::BitmapData d{};
  std::vector<std::uint32_t> out;
  if (b.LockBits(&r, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &d) != Gdiplus::Ok) return out;
  for (UINT y = 0; y < d.Height; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(d.Scan0) + y * d.Stride);
    out.insert(out.end(), row, row + d.Width);
  }
  b.UnlockBits(&d);
  return out;
}

std::vector<std::uint32_t> pixels_of(IWICBitmapSource* s) {
  UINT w = 0, h = 0;
  s->GetSize(&w, &h);
  std::vector<std::uint32_t> out(static_cast<size_t>(w) * h);
  if (FAILED(s->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.size() * 4), reinterpret_cast<BYTE*>(out.data())))) {
    out.clear();
  }
  return out;
}

// The shell's own sources, with COM and GDI+ started.
class AppIconShell : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    if (token_) Gdiplus::GdiplusShutdown(token_);
  }
  win::com_init com_;
  ULONG_PTR token_ = 0;
};

// Wine's image factory gives 1x1 pictures: every kind of item still comes back with
// a real icon of a usable size that shows something (not blank, not a black square).
TEST_F(AppIconShell, RealItemsGetRealIcons) {
  {
    const std::wstring dir = test_support::make_scratch_subdir(L"real-icons");
    const std::wstring text = dir + L"\\note.txt", png = dir + L"\\picture.png", link = dir + L"\\note.lnk",
                       folder = dir + L"\\folder";
    ASSERT_TRUE(test_support::write_file(text, "some words\r\n"));
    static const char kPng[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06"
        "\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x41\x08"
        "\x0c\x01\x45\xcc\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    ASSERT_TRUE(test_support::write_file(png, std::string(kPng, sizeof(kPng) - 1)));
    ASSERT_TRUE(items_test::make_link(link, text));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

    struct row {
      std::wstring path;
      int size;
      bool icon_only, wic;
    };
    const row rows[] = {
        {text, 48, true, false}, {png, 48, true, false},  {link, 32, true, false}, {folder, 48, true, false},
        {text, 48, true, true},  {folder, 16, true, true}, {png, 96, false, false},  // a thumbnail pass
    };
    collector2 listener;
    app_icon job;
    for (const row& r : rows) {
      SCOPED_TRACE(testing::Message() << std::string(r.path.begin(), r.path.end()) << " at " << r.size
                                      << (r.wic ? " (WIC)" : "") << (r.icon_only ? "" : " (thumbnail)"));
      listener.done.clear();
      icon_request q;
      q.path = r.path;
      q.icon_size = q.overlay_size = r.size;
      q.icon_only = q.final_icon_only = r.icon_only;
      q.wic_mode = r.wic;
      ASSERT_TRUE(job.request(&listener, q));
      ASSERT_TRUE(pump_until([&] { return listener.done.size() == 1; }));
      const icon_request& done = listener.done[0];
      EXPECT_EQ(done.path, r.path);
      std::vector<std::uint32_t> px;
      UINT w = 0, h = 0;
      if (r.wic) {
        ASSERT_TRUE(done.wic_icon);
        done.wic_icon->GetSize(&w, &h);
        px = pixels_of(done.wic_icon.Get());
      } else {
        ASSERT_TRUE(done.icon);
        w = done.icon->GetWidth();
        h = done.icon->GetHeight();
        px = pixels_of(*done.icon);
      }
      EXPECT_TRUE(picture_size_usable(static_cast<int>(w), static_cast<int>(h), r.size, !r.icon_only))
          << w << "x" << h;
      EXPECT_TRUE(shows_something(px));
    }
    job.default_icon_bitmap(32);  // may be empty where the system has no such icon; must not fail
    job.stop();
  }
}

// Items that show one image of the system image list (two shortcuts to one file) share one picture; an item of
// another type gets its own. (Wine's factory gives no usable icon, so these come from the image list.)
TEST_F(AppIconShell, ItemsOfOneListImageShareThePicture) {
  {
    const std::wstring dir = test_support::make_scratch_subdir(L"shared-icons");
    const std::wstring text = dir + L"\\note.txt", first = dir + L"\\one.lnk", second = dir + L"\\two.lnk",
                       folder = dir + L"\\folder";
    ASSERT_TRUE(test_support::write_file(text, "some words\r\n"));
    ASSERT_TRUE(items_test::make_link(first, text));
    ASSERT_TRUE(items_test::make_link(second, text));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    collector2 listener;
    app_icon job;
    for (bool wic : {false, true}) {
      SCOPED_TRACE(wic ? "WIC" : "GDI+");
      listener.done.clear();
      for (const std::wstring& path : {first, second, folder}) {
        icon_request q;
        q.path = path;
        q.icon_size = q.overlay_size = 48;
        q.wic_mode = wic;
        ASSERT_TRUE(job.request(&listener, q));
      }
      ASSERT_TRUE(pump_until([&] { return listener.done.size() == 3; }));
      auto picture = [&](const std::wstring& path) -> const void* {
        for (const icon_request& d : listener.done) {
          if (d.path == path) return wic ? static_cast<const void*>(d.wic_icon.Get()) : d.icon.get();
        }
        return nullptr;
      };
      ASSERT_TRUE(picture(first));
      EXPECT_EQ(picture(first), picture(second));
      ASSERT_TRUE(picture(folder));
      EXPECT_NE(picture(first), picture(folder));
    }
    job.stop();
  }
}

}  // namespace
