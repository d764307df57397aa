// The desktop's decisions that need no windows: the message table and its pointer rule, the monitor-set key
// and the mirror JSON, the pairing of desktop views with monitors, the choice of the box for a new file and
// the look a box is set up with.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desk/box_look.h"
#include "desk/box_target.h"
#include "desk/desk_util.h"
#include "desk/multi_mirror.h"
#include "desk/new_item_report.h"
#include "desk/private_messages.h"
#include "desk/relayout.h"
#include "items/category_data.h"
#include "xlib/xmsg.h"
#include "testing/pump.h"
#include "testing/test_window.h"
#include "win/outside_messages.h"

namespace {

using namespace desk;

TEST(PrivateMessages, TableIsOrderedAndSaysWhatTheDeskWindowForwards) {
  const auto& table = message_table();
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  for (const auto& row : table) {
    EXPECT_GE(row.number, kFirstPrivateMessage);
    EXPECT_LE(row.number, kLastPrivateMessage);
  }
  const std::vector<UINT> forwarded = {3035, 3043, 3049, 3050, 3052, 3054, 3055, 3057, 3062, 3063,
                                       3074, 3079, 3080, 3086, 3087, 3089, 3092, 3093, 3094};
  std::vector<UINT> got;
  for (UINT n = kFirstPrivateMessage; n <= kLastPrivateMessage; ++n) {
    if (is_forwarded_by_desk_wnd(n)) got.push_back(n);
  }
  EXPECT_EQ(got, forwarded);
  EXPECT_EQ(find_message(3033), nullptr);  // a number nobody sends
  ASSERT_NE(find_message(3077), nullptr);
  EXPECT_TRUE(find_message(3077)->handled_by_desk_wnd);
  EXPECT_TRUE(find_message(3024)->handled_by_desk_wnd);
}

TEST(PrivateMessages, WhichMessagesCarryAnAddress) {
  int x = 0;
  const LPARAM p = reinterpret_cast<LPARAM>(&x);
  struct row {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool pointer;
  } rows[] = {
      {3049, 0, p, true},   {3063, 0, p, true},  {3082, 0, p, true},  {3027, 0, p, true},
      {3043, 0, p, true},   {3043, 1, 0, false},  {3043, 1, p, false}, {3052, 0, 0, false},
      {3061, 1001, -1, false}, {3049, 0, 0, false},  // a null address is no address
      {3092, 0x8000, 4, false}, {3033, 0, p, false},
  };
  for (const auto& r : rows) EXPECT_EQ(carries_pointer(r.msg, r.w, r.l), r.pointer) << r.msg;
}

// A window whose procedure records which private messages it was allowed to honour.
std::vector<std::pair<UINT, bool>> g_seen;
LRESULT CALLBACK checking_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg >= kFirstPrivateMessage && msg <= kLastPrivateMessage) {
    g_seen.emplace_back(msg, private_message_allowed(hwnd, msg, w, l));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

// Guarded as the program's windows are, taking every private message from outside: what the handler's own check
// makes of each is what the tests look at.
const win::outside_row kAnyPrivate[] = {{kFirstPrivateMessage, kLastPrivateMessage, win::from::sent_or_posted}};
const win::table_judge g_any_private{kAnyPrivate};

HWND checking_window() {
  HWND w = test_support::make_plain_window(L"desk_test_checking", checking_proc);
  if (w) win::guard_posts(w, &g_any_private);
  return w;
}

TEST(PrivateMessages, AnAddressIsHonouredOnlyFromThisThreadsOwnSend) {
  HWND w = checking_window();
  ASSERT_NE(w, nullptr);
  g_seen.clear();
  int value = 0;
  // The program's own send marks the address.
  send_with_pointer(w, kMsgApplyLayout, 0, &value);
  // An unmarked send of the same message (what another part of the process, or a replay, would do).
  SendMessageW(w, kMsgApplyLayout, 0, reinterpret_cast<LPARAM>(&value));
  // A send from another thread, even with the address marked there.
  std::thread other([&] { send_with_pointer(w, kMsgApplyLayout, 0, &value); });
  // The other thread's send is delivered while this thread waits in a message loop.
  EXPECT_TRUE(test_support::pump_until([&] { return g_seen.size() >= 3; }));
  other.join();
  // A post of it.
  PostMessageW(w, kMsgApplyLayout, 0, reinterpret_cast<LPARAM>(&value));
  // Messages without an address pass from anywhere.
  PostMessageW(w, kMsgDisplayChange, 0, 0);
  test_support::pump_pending();
  std::vector<std::pair<UINT, bool>> expected = {{kMsgApplyLayout, true},
                                                 {kMsgApplyLayout, false},
                                                 {kMsgApplyLayout, false},
                                                 {kMsgApplyLayout, false},
                                                 {kMsgDisplayChange, true}};
  EXPECT_EQ(g_seen, expected);
  DestroyWindow(w);
}

// What changes what the user made (3043 switching the double-click hiding, 3062 saving a layout, 3086 organising,
// 3092 a volume that came or went) is honoured only as the program's own send or post to that window; anybody's
// send or post of the rest passes.
TEST(PrivateMessages, WhatChangesTheUsersThingsIsHonouredOnlyAsTheProgramsOwn) {
  HWND w = checking_window();
  ASSERT_NE(w, nullptr);
  const struct {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  } own_only[] = {{kMsgDoubleClickSwitch, 1, 0}, {kMsgSaveLayout, 7, 1}, {kMsgOrganizeAll, 0, 0}, {kMsgVolume, 0x8004, 4}};
  for (const auto& m : own_only) {
    g_seen.clear();
    SendMessageW(w, m.msg, m.wparam, m.lparam);
    PostMessageW(w, m.msg, m.wparam, m.lparam);
    test_support::pump_pending();
    std::thread other([&] { SendNotifyMessageW(w, m.msg, m.wparam, m.lparam); });
    other.join();
    test_support::pump_pending();
    win::send_own(w, m.msg, m.wparam, m.lparam);
    win::post_own(w, m.msg, m.wparam, m.lparam);
    test_support::pump_pending();
    const std::vector<std::pair<UINT, bool>> expected = {
        {m.msg, false}, {m.msg, false}, {m.msg, false}, {m.msg, true}, {m.msg, true}};
    EXPECT_EQ(g_seen, expected) << m.msg;
  }
  g_seen.clear();
  PostMessageW(w, kMsgSessionEnd, 0, 0);
  SendMessageW(w, kMsgBackup, 1, 0);
  test_support::pump_pending();
  EXPECT_EQ(g_seen, (std::vector<std::pair<UINT, bool>>{{kMsgBackup, true}, {kMsgSessionEnd, true}}));
  DestroyWindow(w);
}

// A window whose thread answers no messages (as a hung shell would).
TEST(ShellMessages, AHungWindowIsGivenUpOn) {
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hung = nullptr;
  std::thread owner([&] {
    hung = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(release, 60000);  // pumps nothing meanwhile
    DestroyWindow(hung);
  });
  WaitForSingleObject(made, test_support::kWaitLimitMs);
  DWORD_PTR result = 7;
  EXPECT_FALSE(desk::send_to_shell(hung, WM_USER + 5, 0, 0, 200, &result));
  SetEvent(release);
  owner.join();
  CloseHandle(made);
  CloseHandle(release);
}

TEST(MonitorSetKey, SortedKeyAndSecondKeyInListOrder) {
  const monitor_set_entry one{L"DISPLAY1", 1920, 1080, 100, true};
  const monitor_set_entry two{L"DISPLAY2", 1280, 1024, 125, false};
  std::uint64_t second = 0;
  EXPECT_EQ(mirror_key({one}, &second), fnv1a_utf16(L"1-DISPLAY1-1920-1080-100"));
  EXPECT_EQ(second, fnv1a_utf16(L"DISPLAY1-1920-1080-100"));
  EXPECT_EQ(mirror_key({one, two}), fnv1a_utf16(L"0-DISPLAY2-1280-1024-1251-DISPLAY1-1920-1080-100"));
  // The order of the list does not change the key, but it changes the second key.
  std::uint64_t s1 = 0, s2 = 0;
  EXPECT_EQ(mirror_key({one, two}, &s1), mirror_key({two, one}, &s2));
  EXPECT_NE(s1, s2);
  // A set saved with the primary flag on the other monitor is found by the second key.
  monitor_set_entry one_np = one, two_p = two;
  one_np.primary = false;
  two_p.primary = true;
  std::uint64_t s3 = 0;
  EXPECT_NE(mirror_key({one_np, two_p}, &s3), mirror_key({one, two}));
  EXPECT_EQ(s3, s1);
  std::uint64_t empty_second = 0;
  EXPECT_EQ(mirror_key({}, &empty_second), 0xcbf29ce484222325ull);
  EXPECT_EQ(empty_second, 0xcbf29ce484222325ull);
}

TEST(MonitorSetKey, OverlapsUpToTenPixelsAreAllowed) {
  EXPECT_TRUE(rects_allow_mirror({{0, 0, 100, 100}, {90, 0, 200, 100}}));   // 10 wide
  EXPECT_FALSE(rects_allow_mirror({{0, 0, 100, 100}, {89, 0, 200, 100}}));  // 11 x 100
  EXPECT_TRUE(rects_allow_mirror({{0, 0, 100, 100}, {0, 90, 100, 200}}));
  EXPECT_TRUE(rects_allow_mirror({{0, 0, 100, 30}, {0, 25, 100, 200}}));    // a title strip over a body: 5 high
}

TEST(MirrorJson, RoundTripAndLenientReading) {
  multi_mirror m;
  m.hash = 0xFEDCBA9876543210ull;
  auto s = std::make_shared<screen_mirror>();
  s->name = L"\\\\.\\display1";
  s->arrange_type = 2;
  s->sort_type = 1;
  s->icon_size_cx = 48;
  s->icon_size_cy = 48;
  s->boxs[60000002] = RECT{10, 20, 280, 340};
  s->boxs[60000001] = RECT{-5, 0, 100, 100};
  s->apphashs[0xFFFFFFFFFFFFFFFFull] = 3;
  s->apphashs[7] = -1;
  m.smirrors[s->name] = s;
  Json::Value v;
  ASSERT_TRUE(m.to_json(v));
  EXPECT_EQ(v["hash"].asString(), "18364758544493064720");
  EXPECT_EQ(v["smirrors"][0]["boxs"][0]["id"].asUInt(), 60000001u);  // ascending id
  EXPECT_EQ(v["smirrors"][0]["apphashs"][1]["hash"].asString(), "18446744073709551615");

  multi_mirror back;
  ASSERT_TRUE(back.from_json(v));
  EXPECT_EQ(back.hash, m.hash);
  ASSERT_EQ(back.smirrors.count(s->name), 1u);
  const auto& b = *back.smirrors[s->name];
  EXPECT_EQ(b.boxs.size(), 2u);
  EXPECT_EQ(b.boxs.at(60000002).bottom, 340);
  EXPECT_EQ(b.boxs.at(60000001).left, -5);
  EXPECT_EQ(b.apphashs.at(7), -1);
  EXPECT_EQ(b.apphashs.at(0xFFFFFFFFFFFFFFFFull), 3);

  // Numbers as strings, the hash as {"high", "low"}, a missing "pos" is -1, a repeated id keeps the first.
  Json::Value loose;
  loose["hash"]["high"] = 1;
  loose["hash"]["low"] = 2;
  Json::Value sv;
  sv["name"] = "x";
  sv["arrange_type"] = "3";
  Json::Value b1;
  b1["id"] = "5";
  b1["left"] = "7";
  b1["right"] = "277";
  Json::Value b2;
  b2["id"] = 5;
  b2["left"] = 9;
  b2["right"] = 279;
  // Impossible values from a damaged file: the place is not remembered, the icon size is none.
  Json::Value b3;
  b3["id"] = 6;
  b3["left"] = 500;
  b3["right"] = 10;
  Json::Value b4;
  b4["id"] = 8;
  b4["bottom"] = 1 << 20;
  sv["icon_size_cx"] = 5000;
  sv["icon_size_cy"] = 5000;
  sv["boxs"].append(b1);
  sv["boxs"].append(b2);
  sv["boxs"].append(b3);
  sv["boxs"].append(b4);
  Json::Value a1;
  a1["hash"] = 11;
  sv["apphashs"].append(a1);
  loose["smirrors"].append(sv);
  multi_mirror l;
  ASSERT_TRUE(l.from_json(loose));
  EXPECT_EQ(l.hash, (1ull << 32) + 2);
  const auto& ls = *l.smirrors[L"x"];
  EXPECT_EQ(ls.arrange_type, 3u);
  EXPECT_EQ(ls.boxs.at(5).left, 7);
  EXPECT_EQ(ls.boxs.size(), 1u);
  EXPECT_EQ(ls.icon_size_cx, 0);
  EXPECT_EQ(ls.icon_size_cy, 0);
  EXPECT_EQ(ls.apphashs.at(11), -1);
}

std::map<std::wstring, RECT> monitors(std::initializer_list<std::pair<const wchar_t*, RECT>> list) {
  std::map<std::wstring, RECT> m;
  for (const auto& [n, r] : list) m[n] = r;
  return m;
}

TEST(Relayout, PairsViewsWithMonitors) {
  const RECT a{0, 0, 1920, 1040}, b{1920, 0, 3200, 984};
  struct row {
    const char* what;
    std::vector<view_facts> views;
    std::map<std::wstring, RECT> mons;
    std::vector<std::pair<size_t, std::wstring>> renames;
    name_set orphans;
    name_set fresh;
    std::vector<size_t> orphan_views;
  } rows[] = {
      {"unchanged", {{L"d1", a}, {L"d2", b}}, monitors({{L"d1", a}, {L"d2", b}}), {}, {}, {}, {}},
      {"letter case of the tag does not matter", {{L"D1", a}}, monitors({{L"d1", a}}), {}, {}, {}, {}},
      {"second monitor unplugged", {{L"d1", a}, {L"d2", b}}, monitors({{L"d1", a}}), {}, {L"d2"}, {}, {1}},
      {"second monitor plugged in", {{L"d1", a}}, monitors({{L"d1", a}, {L"d2", b}}), {}, {}, {L"d2"}, {}},
      {"renumbered: same work area, new name", {{L"d1", a}, {L"d2", b}}, monitors({{L"d1", a}, {L"d3", b}}),
       {{1, L"d3"}}, {}, {}, {}},
      {"no match by area", {{L"d2", b}}, monitors({{L"d1", a}}), {}, {L"d2"}, {L"d1"}, {0}},
      // The area matches d1, but another view holds that name already (it keeps it by name later in the
      // list): the first view is an orphan, and d1 is not "new".
      {"matching name is taken", {{L"d9", a}, {L"d1", b}}, monitors({{L"d1", a}}), {}, {L"d9"}, {}, {0}},
      // Two views with one tag: the first keeps the monitor, only the second is an orphan (its tag is the
      // kept view's too).
      {"two views share a tag", {{L"d1", a}, {L"D1", a}}, monitors({{L"d1", a}}), {}, {L"D1"}, {}, {1}},
      {"no monitor at all", {{L"d2", b}, {L"d1", a}}, monitors({}), {}, {L"d1", L"d2"}, {}, {1, 0}},
  };
  for (const auto& r : rows) {
    pairing p = pair_views_with_monitors(r.views, r.mons);
    EXPECT_EQ(p.renames, r.renames) << r.what;
    EXPECT_EQ(p.orphans, r.orphans) << r.what;
    EXPECT_EQ(p.new_names, r.fresh) << r.what;
    EXPECT_EQ(p.orphan_views, r.orphan_views) << r.what;
  }
}

TEST(Relayout, FollowPrimaryAndPullBack) {
  std::vector<view_facts> v = {{L"d1", {}, true, L"d1"}, {L"d2", {}, false, L"d2"}};
  auto move = primary_move(v, L"d2");
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(move->first, 0u);
  EXPECT_EQ(move->second, 1u);
  EXPECT_FALSE(primary_move(v, L"d1").has_value());  // same view
  EXPECT_FALSE(primary_move(v, L"d7").has_value());  // no view of that name

  const RECT view{0, 0, 1000, 800};
  const RECT title{0, 0, 100, 30};  // 80 of its 100 pixels inside: stays
  RECT box{-20, 0, 80, 300};
  RECT t = title;
  ::OffsetRect(&t, -20, 0);
  EXPECT_FALSE(box_needs_pull_back(view, box, t, 86, 90));
  ::OffsetRect(&t, -1, 0);  // 79 inside: pulled back
  EXPECT_TRUE(box_needs_pull_back(view, box, t, 86, 90));
  RECT small{100, 100, 150, 300};  // narrower than the minimum less one
  EXPECT_TRUE(box_needs_pull_back(view, small, RECT{100, 100, 150, 130}, 86, 90));
  EXPECT_EQ(small.right, 186);
  EXPECT_EQ(small.bottom, 300);
}

TEST(BoxTarget, NewFileGoesToTheRightBox) {
  const std::wstring desk = L"c:\\users\\u\\desktop";
  const std::wstring docs = L"d:\\docs";
  std::map<std::uint32_t, target_facts> views;
  views[10] = {10, 3, L"\\\\.\\display1", desk, false, {}};
  views[20] = {20, 1, L"", desk, false, {}};
  EXPECT_EQ(choose_target(views, desk).box_id, 0u);  // nobody awaits a drop: the primary desktop view

  views[20].awaits_drop = true;
  EXPECT_EQ(choose_target(views, L"C:\\Users\\U\\Desktop").box_id, 20u);
  EXPECT_FALSE(choose_target(views, desk).in_directory_box);

  // A directory box of another folder does not take it; one of the file's folder takes it in its leader tab,
  // or in its first tab that awaits a drop. It comes first by box id.
  views[5] = {5, 2, docs, docs, false, {6, 7}};
  views[6] = {6, 1, L"__catg_leader_", docs, false, {}};
  views[7] = {7, 1, L"", docs, false, {}};
  EXPECT_EQ(choose_target(views, desk).box_id, 20u);
  target_choice c = choose_target(views, docs);
  EXPECT_EQ(c.box_id, 6u);
  EXPECT_TRUE(c.in_directory_box);
  views[7].awaits_drop = true;
  EXPECT_EQ(choose_target(views, docs).box_id, 7u);
  // Without a leader tab the walk ends with no box: the desktop view takes it.
  views[5].children = {};
  c = choose_target(views, docs);
  EXPECT_EQ(c.box_id, 0u);
  EXPECT_TRUE(c.in_directory_box);

  EXPECT_FALSE(place_by_rules(false, true, false));
  EXPECT_TRUE(place_by_rules(true, false, false));
  EXPECT_FALSE(place_by_rules(true, false, true));
  EXPECT_TRUE(place_by_rules(true, true, true));
}

TEST(BoxLook, ThemeDefaultsAreResolvedForTheElementOnly) {
  theme_values theme;
  theme.box_alpha = 0x40;
  theme.box_color = 0xFF123456u;
  theme.round_corner = 10;
  theme.show_border = true;
  theme.title_font = {L"Theme", 12, 0xFEFEFEFE, 2};
  theme.tab_vertical = 1;
  theme.title_vertical = 2;
  auto c = category_data::create(L"Docs", 0, RECT{0, 0, 270, 320}, category_data::type_category, nullptr, nullptr);
  ASSERT_TRUE(c);
  resolved_look r = resolve_look(*c, theme);
  EXPECT_EQ(r.color, 0x40123456u);
  EXPECT_EQ(r.border_color, kThemeBorderColor);
  EXPECT_EQ(r.corner, 10);
  EXPECT_EQ(r.title_font.face, L"Theme");
  EXPECT_EQ(r.tab_type, 1);
  EXPECT_EQ(r.title_type, 2);
  EXPECT_EQ(c->color(), category_data::kDefault);  // the record keeps "default"

  theme.show_border = false;
  EXPECT_EQ(resolve_look(*c, theme).border_color, 0u);
  c->set_color(0x80FF0000u);
  c->set_corner(0);
  c->set_title_font({L"Own", 9, 1, 0});
  c->set_title_type(3);
  r = resolve_look(*c, theme);
  EXPECT_EQ(r.color, 0x80FF0000u);
  EXPECT_EQ(r.corner, 0);
  EXPECT_EQ(r.title_font.face, L"Own");
  EXPECT_EQ(r.title_type, 3);
}

TEST(BoxLook, StyleAndArrangementByKind) {
  EXPECT_EQ(default_arrange_type(category_data::type_desktop), 2u);
  EXPECT_EQ(default_arrange_type(category_data::type_category), 3u);
  EXPECT_EQ(view_style(3, 2, false), DWORD(WS_CHILD | WS_VISIBLE));
  EXPECT_EQ(view_style(1, 3, false), DWORD(WS_CHILD | WS_CAPTION | WS_VSCROLL | WS_VISIBLE));
  EXPECT_EQ(view_style(1, 2, false), DWORD(WS_CHILD | WS_CAPTION | WS_HSCROLL | WS_VISIBLE));
  EXPECT_EQ(view_style(4, 3, false), DWORD(WS_CHILD | WS_CAPTION | WS_VISIBLE));
  EXPECT_EQ(view_style(1, 3, true), DWORD(WS_CHILD | WS_CAPTION | WS_VSCROLL));  // a tab starts hidden
}

// The next clipboard viewer is any program's window: one that does not answer must not freeze the desktop.
std::atomic<int> g_viewer_calls{0};
LRESULT CALLBACK viewer_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DRAWCLIPBOARD) ++g_viewer_calls;
  return DefWindowProcW(hwnd, msg, w, l);
}

TEST(ClipboardChain, AViewerThatDoesNotAnswerIsGivenUp) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> viewer{nullptr};
  std::thread other([&] {
    viewer = test_support::make_plain_window(L"desk_test_viewer", viewer_proc);
    SetEvent(ready);
    // Hung: handles no message until released (with a limit, so that a regression cannot keep the test forever).
    WaitForSingleObject(release, 60000);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    DestroyWindow(viewer);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  g_viewer_calls = 0;
  EXPECT_FALSE(send_to_next_viewer(viewer, WM_DRAWCLIPBOARD, 0, 0, 200));
  EXPECT_EQ(g_viewer_calls, 0) << "the send returned while the viewer was still hung";
  SetEvent(release);
  other.join();
  EXPECT_FALSE(send_to_next_viewer(nullptr, WM_DRAWCLIPBOARD, 0, 0));
  CloseHandle(ready);
  CloseHandle(release);
}

TEST(ClipboardChain, AnAnsweringViewerGetsTheMessage) {
  std::atomic<bool> stop{false};
  std::atomic<HWND> viewer{nullptr};
  std::thread other([&] {
    viewer = test_support::make_plain_window(L"desk_test_live_viewer", viewer_proc);
    while (!stop) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    DestroyWindow(viewer);
  });
  while (!viewer) std::this_thread::yield();
  g_viewer_calls = 0;
  EXPECT_TRUE(send_to_next_viewer(viewer, WM_DRAWCLIPBOARD, 0, 0, 60000));
  EXPECT_EQ(g_viewer_calls, 1);
  stop = true;
  other.join();
}

// The benchmark's new files: each is reported once, after it got an icon; one that left first never is.
TEST(NewItemReport, ReportsEachAwaitedItemOnceAfterItsIconAndForgetsOneThatLeft) {
  desk::new_item_report r;
  EXPECT_FALSE(r.icon_delivered(1));  // not awaited: an item of the start
  r.await(1);
  r.await(2);
  r.await(3);
  EXPECT_EQ(r.take_painted(), 0u);
  EXPECT_TRUE(r.icon_delivered(1));
  EXPECT_FALSE(r.icon_delivered(1));  // its thumbnail pass counts no more
  EXPECT_TRUE(r.icon_delivered(2));
  r.forget(2);                        // removed before the paint
  r.forget(3);
  EXPECT_FALSE(r.awaits_any());
  EXPECT_EQ(r.take_painted(), 1u);
  EXPECT_EQ(r.take_painted(), 0u);
}

}  // namespace
