// The host window: message routing to elements, capture, focus, hover, keys, drops, timers, painting into a
// layered surface, and what it refuses to do for messages that do not come from this program's UI thread.
#include "xlib/xhost.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "win/com.h"
#include "xlib/xpaint.h"
#include "xlib/xservices.h"
#include "testing/pump.h"
#include "testing/xlib/xtest_canvas.h"
#include "testing/xlib/xtest_elements.h"
#include "xlib/xtimer.h"
#include "win/own_messages.h"
#include "win/timers.h"

namespace {

using xtest::journal;
using xtest::make_probe;
using xtest::messages_of;
using xtest::probe;

// A data object that offers nothing; enough to carry a drag.
class fake_data : public IDataObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *ppv = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ULONG refs_ = 1;
};

// Services that note the shut-down dialog.
class noting_services : public xservices_default {
 public:
  void shutdown_dialog() override { ++dialogs; }
  int dialogs = 0;
};

// Services that offer this test process's Direct2D factory, as the UI toolkit does once it made its factories.
class d2d_services : public xservices_default {
 public:
  bool d2d_ready() override { return xtest::d2d_factory() != nullptr; }
  ID2D1Factory* d2d_factory() override { return xtest::d2d_factory(); }
};

// A host query answered through an int result.
int query(HWND h, UINT msg) {
  int result = -1;
  xmsg_send_trusted(h, msg, 0, reinterpret_cast<LPARAM>(&result), &result);
  return result;
}

// Runs `work` on another thread while this thread answers the messages it sends.
void from_other_thread(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  while (!done) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  t.join();
}

LPARAM at(int x, int y) { return x_pack_point(x, y); }  // host client coordinates

class host : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetCursorPos(1, 1);
    journal().clear();
    x_init();
    hwnd_ = host_.open();  // screen (100, 100) - (500, 400)
    ASSERT_NE(hwnd_, nullptr);
    root_ = host_.root()->get_id();
  }
  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    xtest::pump();
    x_uninit();
  }
  std::shared_ptr<probe> box(const RECT& rc) {
    auto b = make_probe();
    EXPECT_NE(b->create(root_, rc, L"box", WS_VISIBLE | WS_DLGFRAME), 0);
    return b;
  }
  std::shared_ptr<probe> child(int parent, const RECT& rc) {
    auto c = make_probe();
    EXPECT_NE(c->create(parent, rc, L"child", WS_VISIBLE), 0);
    return c;
  }
  LRESULT send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageW(hwnd_, msg, w, l); }

  win::ole_init ole_;
  xtest::test_host host_;
  HWND hwnd_ = nullptr;
  int root_ = 0;
};

TEST_F(host, one_default_root_unless_the_window_makes_its_own) {
  EXPECT_EQ(host_.root()->get_name(), L"_win_xwnd_");
  EXPECT_EQ(host_.top_level(), std::vector<int>{root_});
  EXPECT_TRUE(host_.root()->is_visible());
  EXPECT_FALSE(host_.create_root(make_probe(), L"second", WS_POPUP | WS_VISIBLE));

  class own_root_host : public xtest::test_host {
   public:
    own_root_host() : xtest::test_host(L"_cls_xtest_own_root_") {}
    WIN_BEGIN_MSG_MAP(own_root_host)
      WIN_MESSAGE_HANDLER(WM_CREATE, on_create_first)
      WIN_CHAIN_MSG_MAP(xhost)
    WIN_END_MSG_MAP()
    LRESULT on_create_first(UINT, WPARAM, LPARAM, bool& handled) {
      create_root(make_probe(), L"_name_quick_root_", WS_POPUP | WS_VISIBLE);
      handled = false;  // the host's own creation follows
      return 0;
    }
  } other;
  HWND h = other.open({600, 100, 700, 200});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(other.root()->get_name(), L"_name_quick_root_");
  EXPECT_EQ(other.top_level().size(), 1u);
  ::DestroyWindow(h);
}

TEST_F(host, top_level_list_messages) {
  int count = static_cast<int>(host_.top_level().size());
  win::send_own(hwnd_, XM_ADD_TOP, 0, 0x4444);  // not live
  EXPECT_EQ(static_cast<int>(host_.top_level().size()), count);
  int e = x_create_window(0, {0, 0, 5, 5}, 0, L"", nullptr, hwnd_);
  win::send_own(hwnd_, XM_ADD_TOP, 0, e);
  EXPECT_EQ(std::count(host_.top_level().begin(), host_.top_level().end(), e), 2);
  win::send_own(hwnd_, XM_REMOVE_TOP, 0, e);
  EXPECT_EQ(std::count(host_.top_level().begin(), host_.top_level().end(), e), 1);
  // Unmarked, sent or posted, they change nothing.
  send(XM_REMOVE_TOP, 0, e);
  send(XM_ADD_TOP, 0, e);
  ::PostMessageW(hwnd_, XM_REMOVE_TOP, 0, e);
  test_support::pump_pending();
  EXPECT_EQ(std::count(host_.top_level().begin(), host_.top_level().end(), e), 1);
}

TEST_F(host, timer_ids_carry_the_element) {
  while (!x_is_window(5)) ASSERT_NE(x_create_window(root_, {0, 0, 1, 1}, 0, L"", nullptr, hwnd_), 0);
  // Make element 5 a probe: free 5 and take it again.
  x_destroy_window(5);
  auto five = make_probe();
  ASSERT_EQ(x_create_window(root_, {0, 0, 10, 10}, WS_VISIBLE, L"", five, hwnd_), 5);
  ASSERT_NE(five->set_timer(3, 100000), static_cast<UINT_PTR>(-1));
  journal().clear();
  // A tick before the timer's due time (anybody can post or send one) reaches nothing; from then on it does.
  send(WM_TIMER, 0x00050003, 0);
  ::PostMessageW(hwnd_, WM_TIMER, 0x00050003, 0);
  test_support::pump_pending();
  EXPECT_TRUE(std::none_of(journal().begin(), journal().end(), [](const auto& j) { return j.msg == WM_TIMER; }));
  ASSERT_TRUE(win::make_timer_due(hwnd_, 0x00050003));
  journal().clear();
  send(WM_TIMER, 0x00050003, 0);
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].id, 5);
  EXPECT_EQ(journal()[0].msg, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(journal()[0].wparam, 3u);

  // The element dies with its timer running; its id goes to a newcomer, which gets none of the old ticks.
  x_destroy_window(5);
  journal().clear();
  send(WM_TIMER, 0x00050003, 0);
  EXPECT_TRUE(journal().empty());
  auto heir = make_probe();
  ASSERT_EQ(x_create_window(root_, {0, 0, 10, 10}, WS_VISIBLE, L"", heir, hwnd_), 5);
  journal().clear();
  send(WM_TIMER, 0x00050003, 0);
  EXPECT_TRUE(journal().empty());
  EXPECT_FALSE(::KillTimer(hwnd_, 0x00050003));  // the dead element's host timer was killed
}

TEST_F(host, capture_with_a_hit_code_turns_mouse_messages_non_client) {
  auto b = box({10, 10, 110, 110});
  auto other = box({200, 10, 300, 110});
  b->set_capture(HTCAPTION);
  EXPECT_EQ(host_.capture_id(), b->get_id());
  EXPECT_EQ(::GetCapture(), hwnd_);
  EXPECT_TRUE(b->has_capture());
  journal().clear();
  send(WM_MOUSEMOVE, 0, at(250, 250));  // far outside the box
  ASSERT_EQ(messages_of(b->get_id(), {WM_NCMOUSEMOVE}).size(), 1u);
  EXPECT_EQ(journal().back().wparam, static_cast<WPARAM>(HTCAPTION));
  POINT p = x_unpack_point(journal().back().lparam);
  EXPECT_EQ(p.x, 250 - 10);       // client coordinates of the box
  EXPECT_EQ(p.y, 250 - 10 - 30);
  EXPECT_TRUE(messages_of(other->get_id(), {WM_MOUSEMOVE, WM_NCMOUSEMOVE}).empty());

  // A release by another element leaves the capture where it is, but plain from now on.
  other->release_capture();
  EXPECT_EQ(host_.capture_id(), b->get_id());
  journal().clear();
  send(WM_MOUSEMOVE, 0, at(250, 250));
  EXPECT_EQ(messages_of(b->get_id(), {WM_MOUSEMOVE, WM_NCMOUSEMOVE}), std::vector<UINT>{WM_MOUSEMOVE});

  // Another element takes the capture: the first one is told, and the window keeps the capture.
  journal().clear();
  other->set_capture(1);
  EXPECT_EQ(host_.capture_id(), other->get_id());
  EXPECT_EQ(::GetCapture(), hwnd_);
  ASSERT_EQ(messages_of(b->get_id(), {WM_CAPTURECHANGED}).size(), 1u);
  EXPECT_EQ(b->own.back().lparam, other->get_id());

  // Losing the Win32 capture ends it.
  journal().clear();
  ::ReleaseCapture();
  EXPECT_EQ(host_.capture_id(), 0);
  EXPECT_EQ(messages_of(other->get_id(), {WM_CAPTURECHANGED}).size(), 1u);
}

TEST_F(host, a_click_on_the_title_focuses_and_raises_the_box_first) {
  auto a = box({10, 10, 110, 110});
  auto b = box({50, 50, 150, 150});
  bool checked = false;
  a->hook = [&](UINT msg, WPARAM w, LPARAM, bool& taken) -> LRESULT {
    taken = false;
    if (msg == WM_NCLBUTTONDOWN) {
      checked = true;
      EXPECT_EQ(w, static_cast<WPARAM>(HTCAPTION));
      EXPECT_EQ(host_.focus_id(), a->get_id());
      EXPECT_EQ(host_.root()->child_at(host_.root()->child_count() - 1), a->get_id());
    }
    return 0;
  };
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(20, 20));  // a's title strip, not covered by b
  EXPECT_TRUE(checked);
  EXPECT_EQ(messages_of(a->get_id(), {WM_SETFOCUS}).size(), 1u);

  // A click on a page inside b raises b, not the page.
  auto page = child(b->get_id(), {0, 30, 100, 100});
  auto page2 = child(b->get_id(), {0, 30, 100, 100});
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 120));
  EXPECT_EQ(host_.focus_id(), page2->get_id());
  EXPECT_EQ(host_.root()->child_at(1), b->get_id());
  EXPECT_EQ(b->child_at(1), page2->get_id());
  EXPECT_EQ(messages_of(a->get_id(), {WM_KILLFOCUS}).size(), 1u);
}

TEST_F(host, hover_moves_from_the_box_into_its_child) {
  auto b = box({10, 10, 210, 210});
  auto area = child(b->get_id(), {0, 30, 200, 200});
  send(WM_MOUSEMOVE, 0, at(50, 20));  // title strip
  EXPECT_EQ(host_.hovered_id(), b->get_id());
  EXPECT_NE(host_.nc_hit_code(), 0);
  journal().clear();
  send(WM_MOUSEMOVE, 0, at(50, 100));
  EXPECT_EQ(host_.hovered_id(), area->get_id());
  EXPECT_EQ(messages_of(b->get_id()), (std::vector<UINT>{WM_NCMOUSELEAVE, WM_MOUSELEAVE}));
  // The element in whose client area the mouse now is ends any non-client hover of its own first.
  EXPECT_EQ(messages_of(area->get_id()), (std::vector<UINT>{WM_NCMOUSELEAVE, WM_MOUSEMOVE}));
  EXPECT_EQ(host_.nc_hit_code(), 0);
  journal().clear();
  send(WM_MOUSELEAVE);
  EXPECT_EQ(host_.hovered_id(), 0);
  EXPECT_EQ(messages_of(area->get_id()), (std::vector<UINT>{WM_NCMOUSELEAVE, WM_MOUSELEAVE}));
}

TEST_F(host, cursor_goes_to_the_deepest_element) {
  auto b = box({10, 10, 210, 210});
  auto area = child(b->get_id(), {0, 30, 200, 200});
  ::SetCursorPos(100 + 50, 100 + 100);
  journal().clear();
  send(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  ASSERT_EQ(messages_of(area->get_id(), {WM_SETCURSOR}).size(), 1u);
  EXPECT_EQ(journal().back().wparam, reinterpret_cast<WPARAM>(hwnd_));
  EXPECT_TRUE(messages_of(b->get_id(), {WM_SETCURSOR}).empty());
  ::SetCursorPos(1, 1);
}

TEST_F(host, keys_go_to_the_focus_element) {
  noting_services services;
  x_set_services(&services);
  auto b = box({10, 10, 210, 210});
  auto p1 = child(b->get_id(), {0, 30, 100, 100});
  auto p2 = child(b->get_id(), {0, 30, 100, 100});
  send(WM_KEYDOWN, 'A', 0);  // no focus element: dropped
  EXPECT_TRUE(messages_of(p1->get_id(), {WM_KEYDOWN}).empty());
  x_set_focus(p2->get_id());
  EXPECT_EQ(host_.focus_id(), p2->get_id());
  journal().clear();
  send(WM_KEYDOWN, VK_TAB, 0);  // the last child: wraps to the first
  EXPECT_EQ(host_.focus_id(), p1->get_id());
  EXPECT_EQ(messages_of(p1->get_id(), {WM_SETFOCUS, WM_KEYDOWN}), (std::vector<UINT>{WM_SETFOCUS, WM_KEYDOWN}));
  EXPECT_EQ(messages_of(p2->get_id(), {WM_KILLFOCUS}).size(), 1u);
  EXPECT_TRUE(p1->has_focus());

  journal().clear();
  send(WM_SYSKEYDOWN, VK_F4, 0);
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(services.dialogs, 1);

  x_set_focus(root_);  // a top-level element has no siblings: Tab is dropped
  journal().clear();
  send(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(host_.focus_id(), root_);
  EXPECT_TRUE(journal().empty());
  x_set_services(nullptr);
}

TEST_F(host, tooltip_text) {
  auto b = box({10, 10, 110, 110});
  ASSERT_NE(host_.tooltip(), nullptr);
  b->set_tooltip_text(L"first");
  EXPECT_EQ(host_.tooltip_text(), L"first");
  EXPECT_TRUE(host_.tooltip_active());
  b->set_tooltip_text(L"");
  EXPECT_EQ(host_.tooltip_text(), L"");
  EXPECT_FALSE(host_.tooltip_active());
  // The tooltip asks for the text through TTN_GETDISPINFOW.
  b->set_tooltip_text(L"shown");
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = host_.tooltip();
  info.hdr.code = TTN_GETDISPINFOW;
  send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  ASSERT_NE(info.lpszText, nullptr);
  EXPECT_STREQ(info.lpszText, L"shown");

  // The tooltip's own messages, many of which carry an address, come from this thread only.
  const HWND tip = host_.tooltip();
  const LRESULT tools = ::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
  ASSERT_GT(tools, 0);
  std::atomic<LRESULT> asked{-1};
  ASSERT_TRUE(test_support::run_on_another_thread([&] {
    asked = ::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    ::PostMessageW(tip, TTM_DELTOOLW, 0, 0x10);
  }));
  test_support::pump_pending();
  EXPECT_EQ(asked.load(), 0) << "another thread's question was answered";
  EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), tools);
}

TEST_F(host, drops_follow_the_element_under_the_cursor) {
  auto a = box({10, 10, 110, 110});
  auto b = box({200, 10, 300, 110});
  x_set_drag_source(a->get_id());
  xdrag_info seen_info{};
  b->hook = [&](UINT msg, WPARAM w, LPARAM, bool& taken) -> LRESULT {
    taken = false;
    if (msg == XM_DRAG_OVER || msg == XM_DROP) {
      seen_info = *reinterpret_cast<xdrag_info*>(w);
      if (msg == XM_DRAG_OVER) *seen_info.effect = DROPEFFECT_COPY;
      taken = true;
    }
    return 0;
  };
  fake_data data;
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  IDropTarget* target = host_.drop_target();
  journal().clear();
  target->DragEnter(&data, MK_LBUTTON, POINTL{150, 150}, &effect);
  EXPECT_TRUE(journal().empty());  // no element is told on entering
  journal().clear();
  effect = DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, POINTL{150, 150}, &effect);  // over a, which refuses
  EXPECT_EQ(messages_of(a->get_id(), {XM_DRAG_ENTER, XM_DRAG_OVER}),
            (std::vector<UINT>{XM_DRAG_ENTER, XM_DRAG_OVER}));
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));  // the host itself never changes it
  journal().clear();
  target->DragOver(MK_LBUTTON, POINTL{350, 150}, &effect);  // over b
  ASSERT_EQ(journal().size(), 3u);
  EXPECT_EQ(journal()[0].id, a->get_id());
  EXPECT_EQ(journal()[0].msg, static_cast<UINT>(XM_DRAG_LEAVE));
  EXPECT_EQ(journal()[1].id, b->get_id());
  EXPECT_EQ(journal()[1].msg, static_cast<UINT>(XM_DRAG_ENTER));
  EXPECT_EQ(journal()[2].msg, static_cast<UINT>(XM_DRAG_OVER));
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(seen_info.data, &data);
  EXPECT_EQ(seen_info.source_id, a->get_id());
  EXPECT_EQ(seen_info.point.x, 350);
  EXPECT_EQ(host_.drag_element(), b->get_id());
  journal().clear();
  target->Drop(&data, 0, POINTL{350, 150}, &effect);
  EXPECT_EQ(messages_of(b->get_id()), std::vector<UINT>{XM_DROP});
  EXPECT_TRUE(messages_of(a->get_id()).empty());
  EXPECT_EQ(host_.drag_element(), 0);
  EXPECT_EQ(seen_info.key_state, 0u);
}

TEST_F(host, a_layered_window_is_painted_into_its_surface) {
  xtest::test_host layered(L"_cls_xtest_layered_");
  HWND h = layered.open({600, 100, 800, 250}, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  ASSERT_NE(h, nullptr);
  auto e = make_probe();
  e->fill = 0x80FF0000;  // red at half alpha
  ASSERT_NE(e->create(layered.root()->get_id(), {20, 30, 60, 50}, L"", WS_VISIBLE), 0);
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  const xdc& surface = layered.layered_surface();
  ASSERT_TRUE(surface.is_valid());
  EXPECT_EQ(surface.bitmap_size().cx, 200);
  uint32_t inside = surface.pixel(30, 40);
  EXPECT_EQ(inside >> 24, 0x80u);
  EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 0x80, 1);  // premultiplied red
  EXPECT_EQ(inside & 0xFFFF, 0u);
  EXPECT_EQ(surface.pixel(10, 10), 0u);  // nothing painted there: transparent
  EXPECT_EQ(messages_of(e->get_id(), {XM_FIRST_PAINT}).size(), 1u);  // posted once at the first paint
  EXPECT_FALSE(layered.back_buffer().is_valid());  // painted in place: no second surface
  ::DestroyWindow(h);
}

// A layered host clears what it repaints in its surface and paints the elements straight into it.
TEST_F(host, a_layered_host_repaints_its_surface_in_place) {
  xtest::test_host layered(L"_cls_xtest_layered_part_");
  HWND h = layered.open({600, 100, 800, 250}, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  ASSERT_NE(h, nullptr);
  auto left = make_probe();
  auto right = make_probe();
  left->fill = right->fill = 0xFF00FF00;
  ASSERT_NE(left->create(layered.root()->get_id(), {20, 30, 60, 50}, L"", WS_VISIBLE), 0);
  ASSERT_NE(right->create(layered.root()->get_id(), {120, 30, 160, 50}, L"", WS_VISIBLE), 0);
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  const xdc& surface = layered.layered_surface();
  ASSERT_EQ(surface.pixel(30, 40), 0xFF00FF00u);

  // The left element goes and the right one changes: the surface holds no trace of the old picture.
  x_show_window(left->get_id(), 0);
  right->fill = 0xFF0000FF;
  right->invalidate(nullptr, XPART_CONTENT);
  ::UpdateWindow(h);
  xtest::pump();
  EXPECT_EQ(surface.pixel(30, 40), 0u);
  EXPECT_EQ(surface.pixel(130, 40), 0xFF0000FFu);
  EXPECT_FALSE(layered.back_buffer().is_valid());
  ::DestroyWindow(h);
}

// A plain host paints through a back buffer that lives through one paint; a partial repaint leaves the rest of
// the window as it was.
TEST_F(host, a_plain_host_keeps_no_back_buffer_between_paints) {
  xtest::test_host plain(L"_cls_xtest_plain_paint_");
  HWND h = plain.open({600, 100, 800, 250});
  ASSERT_NE(h, nullptr);
  auto left = make_probe();
  auto right = make_probe();
  left->fill = right->fill = 0xFF00FF00;
  ASSERT_NE(left->create(plain.root()->get_id(), {20, 30, 60, 50}, L"", WS_VISIBLE), 0);
  ASSERT_NE(right->create(plain.root()->get_id(), {120, 30, 160, 50}, L"", WS_VISIBLE), 0);
  right->set_buffered(false);  // painted anew whenever its part of the window is
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  EXPECT_FALSE(plain.back_buffer().is_valid());
  win::window_dc dc(h);
  ASSERT_EQ(::GetPixel(dc.get(), 130, 40), RGB(0, 255, 0));

  left->fill = right->fill = 0xFF0000FF;
  left->invalidate(nullptr, XPART_CONTENT);  // only the left element's part of the window
  ::UpdateWindow(h);
  xtest::pump();
  EXPECT_EQ(::GetPixel(dc.get(), 30, 40), RGB(0, 0, 255));    // repainted
  EXPECT_EQ(::GetPixel(dc.get(), 130, 40), RGB(0, 255, 0));   // outside the part: as it was
  EXPECT_FALSE(plain.back_buffer().is_valid());
  ::DestroyWindow(h);
}

// A large paint goes through the buffer a band of rows at a time and shows what one paint in one piece shows:
// a changed element wholly inside a later band is drawn anew there, and an element whose surface is drawn anew
// across several bands keeps a complete surface for the partial paints after it.
TEST_F(host, a_paint_in_bands_shows_what_a_paint_in_one_piece_shows) {
  xtest::test_host plain(L"_cls_xtest_band_paint_");
  HWND h = plain.open({600, 100, 800, 250});
  ASSERT_NE(h, nullptr);
  auto tall = make_probe();   // across many bands, with a surface of its own
  auto lower = make_probe();  // wholly inside a later band
  auto top = make_probe();    // inside the first band
  tall->fill = lower->fill = top->fill = 0xFF00FF00;
  ASSERT_NE(tall->create(plain.root()->get_id(), {20, 5, 60, 140}, L"", WS_VISIBLE), 0);
  ASSERT_NE(lower->create(plain.root()->get_id(), {120, 100, 160, 130}, L"", WS_VISIBLE), 0);
  ASSERT_NE(top->create(plain.root()->get_id(), {120, 5, 160, 15}, L"", WS_VISIBLE), 0);
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();

  // The picture of the client area, read back from the window.
  auto picture = [h] {
    std::vector<COLORREF> pixels;
    win::window_dc dc(h);
    for (int y = 0; y < 150; y += 3) {
      for (int x = 0; x < 200; x += 3) pixels.push_back(::GetPixel(dc.get(), x, y));
    }
    return pixels;
  };
  auto paint_changed = [&](int band_rows) {
    tall->fill = lower->fill = top->fill = band_rows ? 0xFF0000FF : 0xFFFF0000;
    for (auto* e : {tall.get(), lower.get(), top.get()}) e->invalidate(nullptr, XPART_CONTENT);
    plain.set_paint_band_rows(band_rows);
    ::UpdateWindow(h);
    xtest::pump();
  };
  paint_changed(0);
  paint_changed(7);
  const std::vector<COLORREF> banded = picture();
  win::window_dc dc(h);
  EXPECT_EQ(::GetPixel(dc.get(), 130, 110), RGB(0, 0, 255));  // the changed element in a later band
  // A repaint of a piece of the tall element copies its surface: complete, in every band it was drawn in.
  RECT piece{0, 0, 200, 20};
  ::InvalidateRect(h, &piece, FALSE);
  plain.set_paint_band_rows(0);
  ::UpdateWindow(h);
  xtest::pump();
  EXPECT_EQ(picture(), banded);
  EXPECT_EQ(::GetPixel(dc.get(), 30, 8), RGB(0, 0, 255));
  EXPECT_EQ(::GetPixel(dc.get(), 30, 135), RGB(0, 0, 255));
  // The same change painted in one piece gives the same picture.
  tall->fill = lower->fill = top->fill = 0xFF0000FF;
  for (auto* e : {tall.get(), lower.get(), top.get()}) e->invalidate(nullptr, XPART_CONTENT);
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  EXPECT_EQ(picture(), banded);
  EXPECT_FALSE(plain.back_buffer().is_valid());
  ::DestroyWindow(h);
}

// A box that blurs what lies under it reads the whole box out of the buffer: while one is shown, a large paint
// is painted in one piece.
TEST_F(host, a_blurring_box_keeps_large_paints_in_one_piece) {
  xtest::test_host plain(L"_cls_xtest_band_blur_");
  HWND h = plain.open({600, 100, 800, 250});
  ASSERT_NE(h, nullptr);
  plain.set_paint_band_rows(7);
  auto tall = make_probe();
  int paints = 0;
  tall->set_buffered(false);  // painted anew for every piece of the window it lies in
  tall->hook = [&paints](UINT msg, WPARAM, LPARAM, bool& taken) -> LRESULT {
    if (msg == WM_PAINT) ++paints;
    taken = false;
    return 0;
  };
  ASSERT_NE(tall->create(plain.root()->get_id(), {20, 5, 60, 140}, L"", WS_VISIBLE), 0);
  auto box = make_probe();
  ASSERT_NE(box->create(plain.root()->get_id(), {120, 20, 180, 80}, L"box", WS_VISIBLE | WS_CAPTION), 0);
  box->set_effect_type(1);
  const int blur_was = is_blur_enabled();
  auto full_paint = [&] {
    paints = 0;
    ::InvalidateRect(h, nullptr, FALSE);
    ::UpdateWindow(h);
    xtest::pump();
    return paints;
  };
  set_blur_enabled(0);
  EXPECT_GT(full_paint(), 1);  // in bands
  set_blur_enabled(1);
  EXPECT_EQ(full_paint(), 1);  // in one piece
  box->show(false);
  EXPECT_GT(full_paint(), 1);  // the blurring box is not shown
  set_blur_enabled(blur_was);
  ::DestroyWindow(h);
}

namespace {
// Counts the paint messages a window receives (a subclass in front of its procedure).
struct paint_counter {
  static inline WNDPROC original = nullptr;
  static inline int paints = 0;
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) ++paints;
    return ::CallWindowProcW(original, h, m, w, l);
  }
  explicit paint_counter(HWND h) : hwnd(h) {
    paints = 0;
    original = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&proc)));
  }
  ~paint_counter() {
    if (::IsWindow(hwnd)) ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  HWND hwnd;
};
}  // namespace

// Changes that come close together (icons answered one after another) are shown by one paint of the host, and
// that paint repaints what they invalidated, not the whole window: also where the system reports an empty paint
// rectangle for the window's update region, as for a window that another one covers.
TEST_F(host, changes_before_a_paint_are_painted_together_and_nothing_else) {
  xtest::test_host plain(L"_cls_xtest_paint_batch_");
  HWND h = plain.open({600, 100, 800, 250});
  ASSERT_NE(h, nullptr);
  struct counted {
    std::shared_ptr<probe> element;
    int paints = 0;
  };
  counted left{make_probe()}, right{make_probe()}, below{make_probe()};
  const RECT places[] = {{20, 30, 60, 50}, {120, 30, 160, 50}, {20, 90, 60, 110}};
  counted* all[] = {&left, &right, &below};
  for (int i = 0; i < 3; ++i) {
    counted* c = all[i];
    c->element->set_buffered(false);  // painted anew whenever its part of the window is
    c->element->hook = [c](UINT msg, WPARAM, LPARAM, bool& taken) -> LRESULT {
      if (msg == WM_PAINT) ++c->paints;
      taken = false;
      return 0;
    };
    ASSERT_NE(c->element->create(plain.root()->get_id(), places[i], L"", WS_VISIBLE), 0);
  }
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  for (counted* c : all) c->paints = 0;

  // Two changes in a row: one paint shows both and leaves the element below alone.
  {
    paint_counter host_paints(h);
    left.element->fill = right.element->fill = 0xFF0000FF;
    left.element->invalidate(nullptr, XPART_CONTENT);
    right.element->invalidate(nullptr, XPART_CONTENT);
    xtest::pump();
    EXPECT_EQ(paint_counter::paints, 1);
  }
  win::window_dc dc(h);
  EXPECT_EQ(::GetPixel(dc.get(), 30, 40), RGB(0, 0, 255));
  EXPECT_EQ(::GetPixel(dc.get(), 130, 40), RGB(0, 0, 255));
  EXPECT_EQ(below.paints, 0);

  ::DestroyWindow(h);
}

// The system may report an empty paint rectangle for a host's update region (under Wine the desktop's window
// inside the shell's desktop gets one for every paint): the host still paints what changed, not its whole window.
TEST_F(host, a_paint_without_a_paint_rectangle_paints_what_changed) {
  xtest::test_host plain(L"_cls_xtest_paint_empty_");
  HWND h = plain.open({600, 100, 800, 250});
  ASSERT_NE(h, nullptr);
  int paints[2] = {0, 0};
  std::shared_ptr<probe> elements[2] = {make_probe(), make_probe()};
  const RECT places[] = {{20, 30, 60, 50}, {20, 90, 60, 110}};
  for (int i = 0; i < 2; ++i) {
    elements[i]->set_buffered(false);
    elements[i]->hook = [&paints, i](UINT msg, WPARAM, LPARAM, bool& taken) -> LRESULT {
      if (msg == WM_PAINT) ++paints[i];
      taken = false;
      return 0;
    };
    ASSERT_NE(elements[i]->create(plain.root()->get_id(), places[i], L"", WS_VISIBLE), 0);
  }
  ::InvalidateRect(h, nullptr, FALSE);
  ::UpdateWindow(h);
  xtest::pump();
  paints[0] = paints[1] = 0;
  elements[0]->invalidate(nullptr, XPART_CONTENT);
  ::ValidateRect(h, nullptr);  // the system's update region is gone; the change is still to be shown
  ::SendMessageW(h, WM_PAINT, 0, 0);
  EXPECT_EQ(paints[0], 1);
  EXPECT_EQ(paints[1], 0);
  // A paint with nothing changed and nothing reported paints the whole window, as before.
  ::SendMessageW(h, WM_PAINT, 0, 0);
  EXPECT_EQ(paints[0], 2);
  EXPECT_EQ(paints[1], 1);
  ::DestroyWindow(h);
}

// A layered host gets one posted paint for any number of invalidations before it arrives, and a new one after.
TEST_F(host, invalidations_of_a_layered_host_share_one_posted_paint) {
  xtest::test_host layered(L"_cls_xtest_posted_paint_");
  HWND h = layered.open({600, 100, 800, 250}, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  ASSERT_NE(h, nullptr);
  auto e = make_probe();
  ASSERT_NE(e->create(layered.root()->get_id(), {20, 30, 60, 50}, L"", WS_VISIBLE), 0);
  ::UpdateWindow(h);
  xtest::pump();
  // Only the posted paints are counted: the window's own update region is emptied first.
  auto posted_paints = [&] {
    ::ValidateRect(h, nullptr);
    int n = 0;
    MSG m;
    while (n < 1000 && ::PeekMessageW(&m, h, WM_PAINT, WM_PAINT, PM_REMOVE)) ++n;
    return n;
  };
  posted_paints();
  for (int i = 0; i < 50; ++i) e->invalidate(nullptr, XPART_CONTENT);
  EXPECT_EQ(posted_paints(), 1);
  // Until a paint arrives nothing more is posted.
  e->invalidate(nullptr, XPART_CONTENT);
  EXPECT_EQ(posted_paints(), 0);
  ::SendMessageW(h, WM_PAINT, 0, 0);
  for (int i = 0; i < 3; ++i) e->invalidate(nullptr, XPART_CONTENT);
  EXPECT_EQ(posted_paints(), 1);
  // An empty area, or an element outside the window, asks for no paint (which would draw the whole window).
  ::SendMessageW(h, WM_PAINT, 0, 0);
  const RECT nothing{5, 5, 5, 5};
  e->invalidate(&nothing, XPART_CONTENT);
  EXPECT_EQ(posted_paints(), 0);
  auto outside = make_probe();
  ASSERT_NE(outside->create(layered.root()->get_id(), {300, 300, 340, 320}, L"", WS_VISIBLE), 0);
  posted_paints();
  ::SendMessageW(h, WM_PAINT, 0, 0);
  outside->invalidate(nullptr, XPART_BOTH);
  EXPECT_EQ(posted_paints(), 0);
  ::DestroyWindow(h);
}

TEST_F(host, the_direct2d_target_comes_and_goes) {
  xtest::test_host layered(L"_cls_xtest_d2d_");
  HWND h = layered.open({600, 100, 800, 250}, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  ASSERT_NE(h, nullptr);
  // Without the toolkit's factories the host stays with GDI.
  EXPECT_FALSE(layered.create_d2d_target());
  EXPECT_EQ(query(h, XM_GET_BACKEND), 1);
  if (!xtest::d2d_factory()) GTEST_SKIP() << "no Direct2D";

  d2d_services services;
  x_set_services(&services);
  auto e = make_probe();
  std::vector<UINT> paints;
  int deepest = 0;
  e->hook = [&](UINT msg, WPARAM w, LPARAM l, bool& taken) -> LRESULT {
    if ((msg != WM_PAINT && msg != XM_PAINT_D2D) || !w || !l) {
      taken = false;
      return 0;
    }
    paints.push_back(msg);
    deepest = std::max(deepest, layered.d2d_target().depth());
    x_fill_rect(msg == WM_PAINT ? reinterpret_cast<HDC>(w) : nullptr,
                msg == XM_PAINT_D2D ? reinterpret_cast<ID2D1RenderTarget*>(w) : nullptr,
                *reinterpret_cast<const RECT*>(l), 0xFF00FF00);
    return 0;
  };
  ASSERT_NE(e->create(layered.root()->get_id(), {20, 30, 60, 50}, L"", WS_VISIBLE), 0);
  auto repaint = [&] {
    ::InvalidateRect(h, nullptr, FALSE);
    ::UpdateWindow(h);
    xtest::pump();
  };
  repaint();
  ASSERT_EQ(paints, std::vector<UINT>{WM_PAINT});

  // Direct2D: the caches are made anew, so the content is painted again, now through a render target.
  paints.clear();
  ASSERT_TRUE(layered.create_d2d_target());
  EXPECT_TRUE(layered.has_d2d_target());
  EXPECT_EQ(query(h, XM_GET_BACKEND), 2);
  repaint();
  EXPECT_EQ(paints, std::vector<UINT>{XM_PAINT_D2D});
  EXPECT_EQ(deepest, 1);  // inside the one paint of the target, never a paint within it
  EXPECT_EQ(layered.layered_surface().pixel(30, 40), 0xFF00FF00u);
  EXPECT_EQ(layered.layered_surface().pixel(10, 10), 0u);

  // Back to GDI from the next paint on, again with new caches.
  paints.clear();
  layered.release_d2d_target();
  EXPECT_FALSE(layered.has_d2d_target());
  EXPECT_EQ(query(h, XM_GET_BACKEND), 1);
  repaint();
  EXPECT_EQ(paints, std::vector<UINT>{WM_PAINT});
  EXPECT_EQ(layered.layered_surface().pixel(30, 40), 0xFF00FF00u);
  x_set_services(nullptr);
  ::DestroyWindow(h);
}

TEST_F(host, buffered_painting_is_offered_as_the_system_offers_it) {
  xbp system;
  EXPECT_EQ(query(hwnd_, XM_CAN_BUFFER), system.available() ? 1 : 0);
  int untouched = 7;
  send(XM_CAN_BUFFER, 0, reinterpret_cast<LPARAM>(&untouched));  // not sent by the library: nothing written
  EXPECT_EQ(untouched, 7);
}

// --- Faults that the host must not have --------------------------------------------------------------------------

TEST_F(host, posted_records_are_freed_when_the_host_goes_first) {
  auto b = box({10, 10, 110, 110});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(b->post_message(WM_APP, i, 0));
  EXPECT_EQ(xmsg_pending_count(), 3u);
  journal().clear();
  ::DestroyWindow(hwnd_);
  EXPECT_EQ(xmsg_pending_count(), 0u);
  xtest::pump();
  EXPECT_TRUE(messages_of(b->get_id(), {WM_APP}).empty());
  EXPECT_FALSE(xmsg_post(hwnd_, 1, WM_APP, 0, 0));  // nothing more is taken for the dead window
  EXPECT_EQ(xmsg_pending_count(), 0u);
}

TEST_F(host, destroying_an_element_clears_every_reference_to_its_id) {
  auto e = make_probe();
  int id = x_create_window(0, {10, 10, 110, 110}, WS_VISIBLE | WS_DLGFRAME, L"top", e, hwnd_);
  ASSERT_NE(id, 0);
  send(WM_MOUSEMOVE, 0, at(50, 60));
  EXPECT_EQ(host_.hovered_id(), id);
  e->set_focus();
  e->set_capture(1);
  set_hover_box(id);
  x_set_drag_source(id);
  fake_data data;
  DWORD effect = DROPEFFECT_COPY;
  host_.drop_target()->DragEnter(&data, 0, POINTL{150, 160}, &effect);
  host_.drop_target()->DragOver(0, POINTL{150, 160}, &effect);
  EXPECT_EQ(host_.drag_element(), id);
  ASSERT_TRUE(e->set_timer_mm(7, 100000) == 0);

  e->destroy_window();
  EXPECT_EQ(host_.focus_id(), 0);
  EXPECT_EQ(host_.capture_id(), 0);
  EXPECT_NE(::GetCapture(), hwnd_);
  EXPECT_EQ(host_.hovered_id(), 0);
  EXPECT_EQ(host_.drag_element(), 0);
  EXPECT_EQ(hover_box_id(), 0);
  EXPECT_EQ(x_get_drag_source(), 0);
  EXPECT_EQ(std::count(host_.top_level().begin(), host_.top_level().end(), id), 0);
  EXPECT_FALSE(x_mm_timer_has_key(x_timer_key(hwnd_, x_host_timer_id(id, 7))));
  host_.drop_target()->DragLeave();
}

TEST_F(host, an_element_lives_until_its_own_handler_returns) {
  auto b = box({10, 10, 110, 110});
  std::weak_ptr<xwnd> weak = b;
  bool alive_after_destroy = false;
  std::wstring name_after;
  probe* raw = b.get();
  b->hook = [&](UINT msg, WPARAM, LPARAM, bool& taken) -> LRESULT {
    taken = msg == WM_LBUTTONDOWN;
    if (taken) {
      raw->destroy_window();                 // a box that closes itself from a click
      alive_after_destroy = !weak.expired();
      name_after = raw->get_name();          // still a valid object
    }
    return 0;
  };
  b.reset();  // only the map holds it now
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 80));
  EXPECT_TRUE(alive_after_destroy);
  EXPECT_EQ(name_after, L"box");
  EXPECT_TRUE(weak.expired());  // freed once the handler returned
}

TEST_F(host, addresses_from_outside_the_ui_thread_are_not_honoured) {
  auto b = box({10, 10, 110, 110});
  b->set_capture(1);
  b->set_focus();

  // Sent from another thread (as another process would): nothing is written or delivered.
  int sentinel = 12345;
  xmsg forged;
  forged.msg = WM_APP;
  forged.id = b->get_id();
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = host_.tooltip();
  info.hdr.code = TTN_GETDISPINFOW;
  b->set_tooltip_text(L"tip");
  journal().clear();
  from_other_thread([&] {
    ::SendMessageW(hwnd_, XM_GET_CAPTURE, 0, reinterpret_cast<LPARAM>(&sentinel));
    ::SendMessageW(hwnd_, XM_GET_FOCUS, 0, reinterpret_cast<LPARAM>(&sentinel));
    ::SendMessageW(hwnd_, XM_HIT_POINT, reinterpret_cast<WPARAM>(&sentinel), x_pack_point(150, 150));
    ::SendMessageW(hwnd_, XM_ELEMENT, reinterpret_cast<WPARAM>(&forged), 0);
    ::SendMessageW(hwnd_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ::SendMessageW(hwnd_, XM_SET_TIP, 0, reinterpret_cast<LPARAM>(L"forged"));
  });
  EXPECT_EQ(sentinel, 12345);
  EXPECT_TRUE(messages_of(b->get_id(), {WM_APP}).empty());
  EXPECT_EQ(info.lpszText, nullptr);
  EXPECT_EQ(host_.tooltip_text(), L"tip");

  // Posted (by anyone): an address that the library did not put there is ignored, and never freed.
  auto* heap = new xmsg;
  heap->owned = 1;
  heap->msg = WM_APP;
  heap->id = b->get_id();
  ::PostMessageW(hwnd_, XM_ELEMENT, reinterpret_cast<WPARAM>(heap), 0);
  ::PostMessageW(hwnd_, XM_GET_CAPTURE, 0, reinterpret_cast<LPARAM>(&sentinel));
  ::PostMessageW(hwnd_, XM_HIT_POINT, reinterpret_cast<WPARAM>(&sentinel), x_pack_point(150, 150));
  xtest::pump();
  EXPECT_EQ(sentinel, 12345);
  EXPECT_TRUE(messages_of(b->get_id(), {WM_APP}).empty());
  EXPECT_EQ(heap->msg, static_cast<uint32_t>(WM_APP));  // untouched
  delete heap;

  // A plain send from this thread that skipped the library's wrappers is refused as well.
  send(XM_GET_FOCUS, 0, reinterpret_cast<LPARAM>(&sentinel));
  EXPECT_EQ(sentinel, 12345);

  // The library's own requests still work. (Asked again first: another test's window may have taken the
  // keyboard focus, and with it the capture, while this thread pumped.)
  b->set_focus();
  EXPECT_TRUE(b->has_focus());
  b->set_capture(1);
  EXPECT_TRUE(b->has_capture());
  EXPECT_EQ(x_element_from_point(hwnd_, {150, 150}), b->get_id());
}

// Counts the reflected commands (0x2000 + WM_COMMAND) a window gets.
int g_reflected = 0;
LRESULT CALLBACK reflect_counter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x2000 + WM_COMMAND) ++g_reflected;
  return ::DefWindowProcW(h, m, w, l);
}

TEST_F(host, a_scale_of_no_monitor_and_commands_of_foreign_windows_are_refused) {
  const int percent = host_.root()->get_dpi();
  for (WPARAM dpi : {WPARAM{0}, WPARAM{MAKEWPARAM(20, 20)}, WPARAM{MAKEWPARAM(60000, 60000)}}) {
    send(WM_DPICHANGED, dpi, 0);
    EXPECT_EQ(host_.root()->get_dpi(), percent) << LOWORD(dpi);
  }
  send(WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
  EXPECT_EQ(host_.root()->get_dpi(), 150);

  WNDCLASSW wc{};
  wc.lpfnWndProc = reflect_counter;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"xhost_test_reflect";
  ::RegisterClassW(&wc);
  HWND control = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 10, 10, hwnd_, nullptr, nullptr, nullptr);
  HWND stranger = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(control && stranger);
  g_reflected = 0;
  send(WM_COMMAND, MAKEWPARAM(1, EN_CHANGE), reinterpret_cast<LPARAM>(control));
  EXPECT_EQ(g_reflected, 1);  // a control of the host
  send(WM_COMMAND, MAKEWPARAM(1, EN_CHANGE), reinterpret_cast<LPARAM>(stranger));
  EXPECT_EQ(g_reflected, 1);  // any other window: nothing is sent to it
  ::DestroyWindow(stranger);
}

}  // namespace

namespace {

TEST(xmsg, a_pass_is_good_for_one_receipt) {
  int value = 0;
  EXPECT_FALSE(xmsg_is_passed(&value));
  {
    xmsg_pass pass(&value);
    EXPECT_TRUE(xmsg_is_passed(&value));
    EXPECT_FALSE(xmsg_is_passed(&value));  // a second message with the same address is not the library's
  }
  EXPECT_FALSE(xmsg_is_passed(&value));
  EXPECT_FALSE(xmsg_is_passed(nullptr));
}

}  // namespace
