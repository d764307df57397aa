// Items dragged out of boxes and dropped or pasted into them: the decisions, the drop target a drag reaches,
// the insertion mark, the drop descriptions, the program's own move between boxes on one folder, shell drops
// with their pending placements, the paste key states, the drag image and the double clicks.
#include "items/item_drag.h"

#include "items/box_menus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/private_messages.h"
#include "items/drop_effect.h"
#include "items/folder_view.h"
#include "items/shell_helpers.h"
#include "testing/clipboard.h"
#include "testing/fake_data_object.h"
#include "testing/held_key.h"
#include "testing/items/id_texts.h"
#include "testing/items/recording_drop_target.h"
#include "testing/notice_tip_texts.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "xlib/xhost.h"
#include "xlib/xmsg.h"
#include "xlib/xregistry.h"

namespace {

using test_support::fake_data_object;
using test_support::recording_drop_target;

box_shell_state test_shell() {
  box_shell_state s;
  s.single_click = false;
  s.spacing = {75, 75};
  return s;
}

class drag_host : public xhost {
 public:
  drag_host() { set_class_name(L"_cls_item_drag_test_host_"); }
  HWND open(const RECT& rc) { return create(nullptr, &rc, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW); }
};

// The container element: notes what the boxes send and post it.
class noting_container : public xwnd {
 public:
  WIN_BEGIN_MSG_MAP(noting_container)
    WIN_MESSAGE_HANDLER(frame::kMsgOpenItem, on_noted)
    WIN_MESSAGE_HANDLER(frame::kMsgToggleBoxes, on_noted)
    WIN_MESSAGE_HANDLER(frame::kMsgSaveLater, on_noted)
    WIN_CHAIN_MSG_MAP(xwnd)
  WIN_END_MSG_MAP()
  std::vector<std::pair<UINT, WPARAM>> noted;

 private:
  LRESULT on_noted(UINT msg, WPARAM wparam, LPARAM, bool&) {
    noted.push_back({msg, wparam});
    return 0;
  }
};

// A box view that notes the commands it gets.
class command_view : public folder_view {
 public:
  WIN_BEGIN_MSG_MAP(command_view)
    WIN_MESSAGE_HANDLER(WM_COMMAND, on_command)
    WIN_CHAIN_MSG_MAP(folder_view)
  WIN_END_MSG_MAP()
  std::vector<int> commands;

 private:
  LRESULT on_command(UINT, WPARAM wparam, LPARAM, bool& handled) {
    commands.push_back(LOWORD(wparam));
    // Opening the box's folder would leave a real Explorer window on the scratch folder for the tests after.
    handled = LOWORD(wparam) == kBtnFolder;
    return 0;
  }
};

// Holds keys down in this thread's key state for as long as it lives.
class keys_held {
 public:
  explicit keys_held(std::initializer_list<int> keys) {
    ::GetKeyboardState(saved_);
    BYTE now[256];
    std::copy(saved_, saved_ + 256, now);
    for (int k : keys) now[k] = 0x80;
    ::SetKeyboardState(now);
  }
  ~keys_held() { ::SetKeyboardState(saved_); }

 private:
  BYTE saved_[256];
};

class ItemDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    x_init();
    set_box_shell_state_source(test_shell);
    ASSERT_TRUE(host.open(RECT{0, 0, 1000, 700}));
    root = host.root()->get_id();
    container = std::make_shared<noting_container>();
    ASSERT_NE(container->create(root, RECT{0, 0, 1, 1}, L"container", WS_CHILD), 0);
    dir = test_support::make_scratch_subdir(L"drag");
    folder = new recording_drop_target;
    set_drop_target_finder([this](LPCITEMIDLIST pidl) {
      wchar_t path[MAX_PATH] = {};
      if (pidl && ::SHGetPathFromIDListW(pidl, path)) {
        auto it = item_targets.find(path);
        if (it != item_targets.end()) return win::com_ptr<IDropTarget>(it->second);
        if (no_target.count(path)) return win::com_ptr<IDropTarget>();
      }
      return win::com_ptr<IDropTarget>(folder);
    });
  }
  void TearDown() override {
    set_drop_target_finder(nullptr);
    set_item_drag_loop(nullptr);
    host.destroy_window();
    for (auto& t : item_targets) t.second->Release();
    folder->Release();
    set_box_shell_state_source(nullptr);
    x_uninit();
  }

  template <class View = folder_view>
  std::shared_ptr<View> make_box(unsigned arrange, RECT rc, int type = category_data::type_category, int parent = 0) {
    auto cat = category_data::create(L"Box", 0, rc, type, L"", dir.c_str());
    cat->set_arrange_type(arrange);
    cat->set_icon_size({48, 48});
    auto v = std::make_shared<View>();
    v->set_category(cat);
    v->set_container_id(container->get_id());
    v->set_tag(static_cast<int>(cat->id()));
    EXPECT_NE(v->create(parent ? parent : root, rc, L"Box", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_VSCROLL), 0);
    return v;
  }
  std::shared_ptr<app_data> add(folder_view& v, const std::wstring& name, int slot = -1) {
    const std::wstring path = dir + L"\\" + name;
    EXPECT_TRUE(test_support::write_file(path, "x"));
    auto app = app_data::create(path);
    v.category()->add_app(app);
    if (slot >= 0) app->set_position(slot);
    v.add_app_item(app);
    return app;
  }
  recording_drop_target* target_for(const std::shared_ptr<app_data>& app) {
    auto* t = new recording_drop_target;
    item_targets[app->path()] = t;
    return t;
  }
  // A drag record at a client point of a box.
  xdrag_info at(folder_view& v, POINT client, DWORD keys, int source, IDataObject* data) {
    POINT s = client;
    v.client_to_screen(s);
    xdrag_info info;
    info.data = data;
    info.key_state = keys;
    info.effect = &effect;
    info.source_id = source;
    info.point = POINTL{s.x, s.y};
    return info;
  }
  LRESULT send(folder_view& v, UINT msg, xdrag_info& info) {
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    return v.send_message(msg, reinterpret_cast<WPARAM>(&info), x_pack_point(info.point.x, info.point.y));
  }
  POINT centre_of(folder_view& v, const std::shared_ptr<app_data>& app) {
    RECT rc{};
    EXPECT_TRUE(v.item_rect(v.entry_of(app), rc));
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }
  static bool has_no_image_description(fake_data_object& data) {
    auto it = data.blocks.find(drop_description_format());
    if (it == data.blocks.end() || it->second.size() < sizeof(DROPDESCRIPTION)) return false;
    return reinterpret_cast<const DROPDESCRIPTION*>(it->second.data())->type == DROPIMAGE_NOIMAGE;
  }

  win::ole_init ole;
  drag_host host;
  int root = 0;
  std::shared_ptr<noting_container> container;
  std::wstring dir;
  recording_drop_target* folder = nullptr;
  std::map<std::wstring, recording_drop_target*> item_targets;
  std::set<std::wstring> no_target;
  DWORD effect = 0;
};

TEST(ItemDragRules, OwnMovesPreferredEffectsAndImageArea) {
  struct {
    int button;
    bool box;
    bool same;
    DWORD keys;
    bool own;
  } moves[] = {
      {1, true, true, MK_LBUTTON, true},     {1, true, true, MK_LBUTTON | MK_SHIFT, false},
      {1, true, true, MK_CONTROL, false},    {1, true, true, MK_ALT, false},
      {2, true, true, MK_RBUTTON, false},    {1, false, true, MK_LBUTTON, false},
      {1, true, false, MK_LBUTTON, false},
  };
  for (const auto& m : moves) EXPECT_EQ(is_own_move(m.button, m.box, m.same, m.keys), m.own) << m.keys;
  EXPECT_TRUE(same_box_directory(L"C:\\Users\\Desk", L"c:\\users\\DESK"));
  EXPECT_TRUE(same_box_directory(L"", L""));
  EXPECT_FALSE(same_box_directory(L"C:\\a", L"C:\\ab"));

  // The anchor of a move: the current item's slot, else the first selected one's.
  EXPECT_EQ(own_move_anchor(4, {2, 7}), 4);
  EXPECT_EQ(own_move_anchor(-1, {2, 7}), 2);
  EXPECT_EQ(own_move_anchor(-1, {}), -1);

  // The image covers the selected cells only where the box shows them.
  RECT client{0, 0, 300, 400};
  RECT r = drag_image_rect({RECT{10, 10, 85, 101}, RECT{100, 5000, 175, 5091}}, client);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 175);
  EXPECT_EQ(r.bottom, 400);
  r = drag_image_rect({RECT{10, 900, 85, 991}}, client);
  EXPECT_EQ(r.right - r.left, 0) << "nothing visible: no image";

  // Paste key states: cut -> Shift, copy -> Ctrl, shortcut -> Ctrl+Shift, unreadable -> Ctrl.
  EXPECT_EQ(paste_key_state(false, DROPEFFECT_MOVE), DWORD{MK_SHIFT | MK_LBUTTON});
  EXPECT_EQ(paste_key_state(false, DROPEFFECT_COPY | DROPEFFECT_LINK), DWORD{MK_CONTROL | MK_LBUTTON});
  EXPECT_EQ(paste_key_state(true, DROPEFFECT_MOVE), DWORD{MK_CONTROL | MK_SHIFT | MK_LBUTTON});
  EXPECT_EQ(paste_key_state(false, std::nullopt), DWORD{MK_CONTROL | MK_LBUTTON});
}

TEST(ItemDragRules, PreferredDropEffectIsReadOnlyFromFourBytesOrMore) {
  win::ole_init ole;
  const UINT format = preferred_drop_effect_format();
  auto* data = new fake_data_object;
  EXPECT_FALSE(preferred_drop_effect(data).has_value()) << "none there";
  data->blocks[format] = {2, 0};
  EXPECT_FALSE(preferred_drop_effect(data).has_value()) << "a 2-byte block is no value";
  data->blocks[format] = {2, 0, 0, 0};
  ASSERT_TRUE(preferred_drop_effect(data).has_value());
  EXPECT_EQ(*preferred_drop_effect(data), DWORD{DROPEFFECT_MOVE});
  data->Release();
}

TEST_F(ItemDrag, InsertionSlotsFollowTheCentreAlongTheArrangement) {
  // Arrangement 3: rows, by the horizontal centre. List view and arrangement 4: by the vertical centre.
  for (bool list : {false, true}) {
    auto v = make_box(3, RECT{20, 20, 420, 420});
    if (list) v->on_view_command(kCmdViewList);
    auto a = add(*v, list ? L"la.txt" : L"a.txt");
    add(*v, list ? L"lb.txt" : L"b.txt");
    RECT rc{};
    ASSERT_TRUE(v->item_rect(v->entry_of(a), rc));
    const int slot = v->entry_of(a)->slot();
    POINT before = list ? POINT{rc.left + 4, rc.top + 2} : POINT{rc.left + 4, rc.top + 10};
    POINT after = list ? POINT{rc.left + 4, rc.bottom - 2} : POINT{rc.right - 4, rc.top + 10};
    EXPECT_EQ(insertion_slot(*v, before), slot) << list;
    EXPECT_EQ(insertion_slot(*v, after), slot + 1) << list;
    v->destroy_window();
  }
  auto v = make_box(2, RECT{20, 20, 420, 420});
  auto a = add(*v, L"c.txt", 0);
  RECT rc{};
  ASSERT_TRUE(v->item_rect(v->entry_of(a), rc));
  EXPECT_EQ(insertion_slot(*v, POINT{rc.left + 4, rc.bottom - 4}), 1) << "arrangement 2: by the vertical centre";
  EXPECT_EQ(insertion_slot(*v, POINT{rc.right - 4, rc.top + 4}), 0);
}

TEST_F(ItemDrag, TheTargetIsTheItemUnderTheCursorOrTheBox) {
  auto v = make_box(3, RECT{20, 20, 420, 420});
  auto a = add(*v, L"a.txt"), b = add(*v, L"b.txt"), c = add(*v, L"c.txt");
  auto* tb = target_for(b);
  auto* tc = target_for(c);
  no_target.insert(a->path());
  auto* data = new fake_data_object;

  // The middle of b: b's drop target, b highlighted, no insertion mark.
  xdrag_info info = at(*v, centre_of(*v, b), MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_ENTER, info);
  send(*v, XM_DRAG_OVER, info);
  EXPECT_EQ(v->drop_side().target_item(), v->entry_of(b));
  EXPECT_EQ(tb->count("DragEnter"), 1);
  EXPECT_EQ(tb->count("DragOver"), 1);
  EXPECT_EQ(v->drop_side().drag_button(), 1);
  EXPECT_FALSE(v->insert_mark_item());
  EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});

  // Within 5 pixels of b's edge (auto-arranged): between items; the box folder is the target and b carries the mark.
  RECT rb{};
  v->item_rect(v->entry_of(b), rb);
  info = at(*v, POINT{rb.left + 2, (rb.top + rb.bottom) / 2}, MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_OVER, info);
  EXPECT_FALSE(v->drop_side().target_item());
  EXPECT_EQ(tb->count("DragLeave"), 1) << "the old target is left";
  EXPECT_EQ(folder->count("DragEnter"), 1);
  EXPECT_EQ(v->insert_mark_item(), v->entry_of(b));

  // An item without a drop target, and an item of the box's own selection, leave the box as the target.
  info = at(*v, centre_of(*v, a), MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_OVER, info);
  EXPECT_FALSE(v->drop_side().target_item());
  v->select_item(v->entry_of(c), true, true);
  info = at(*v, centre_of(*v, c), MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_OVER, info);
  EXPECT_FALSE(v->drop_side().target_item());
  EXPECT_EQ(tc->count("DragEnter"), 0);
  EXPECT_EQ(folder->count("DragEnter"), 1) << "the box stayed the target: DragOver only";
  EXPECT_GE(folder->count("DragOver"), 2);

  // Outside the client area: not handled, no image description.
  info = at(*v, POINT{-30, -30}, MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_OVER, info);
  EXPECT_TRUE(has_no_image_description(*data));

  v->send_message(XM_DRAG_LEAVE, 0, 0);
  EXPECT_EQ(folder->count("DragLeave"), 1);
  EXPECT_EQ(v->drop_side().drag_button(), 0);
  EXPECT_FALSE(v->insert_mark_item());
  data->Release();
}

// A box whose folder cannot be reached (a USB stick pulled out, a share gone) takes neither a drop on its own area
// nor a paste: nothing goes to the desktop in its place, no effect is shown, and the user is told. A box of the
// public desktop drops and pastes into that folder, not into the user's.
TEST_F(ItemDrag, ABoxOfAFolderAwayRefusesDropsAndPastesAndThePublicDesktopKeepsItsOwn) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  test_support::id_texts texts;
  std::vector<std::wstring> asked;
  set_drop_target_finder([&](LPCITEMIDLIST pidl) {
    wchar_t path[MAX_PATH] = {};
    if (pidl) ::SHGetPathFromIDListW(pidl, path);
    asked.push_back(path);
    return win::com_ptr<IDropTarget>(folder);
  });
  const std::wstring files = dir;
  const std::wstring file = files + L"\\a.txt";
  ASSERT_TRUE(test_support::write_file(file, "x"));
  auto* data = new fake_data_object;
  data->blocks[CF_HDROP] = test_support::hdrop_block({file});

  dir = files + L"\\stick pulled out";  // never made
  auto away = make_box(1, RECT{20, 20, 320, 420});
  dir = common_desktop_path();
  auto common = make_box(1, RECT{340, 20, 640, 420});
  dir = files;

  get_xtips().destroy_tip();
  xdrag_info info = at(*away, POINT{150, 200}, MK_LBUTTON, 0, data);
  send(*away, XM_DRAG_ENTER, info);
  EXPECT_EQ(effect, 0u) << "no effect shown";
  send(*away, XM_DRAG_OVER, info);
  EXPECT_EQ(effect, 0u);
  send(*away, XM_DROP, info);
  EXPECT_EQ(effect, 0u);
  EXPECT_EQ(folder->count("Drop"), 0) << "dropped into " << (asked.empty() ? "" : std::string(asked[0].begin(), asked[0].end()));
  EXPECT_TRUE(asked.empty()) << "no other folder is asked for a drop target";
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_FOLDER_AWAY");

  get_xtips().destroy_tip();
  ASSERT_TRUE(test_support::put_files_on_clipboard({file}, DROPEFFECT_MOVE));
  {
    keys_held ctrl({VK_CONTROL});
    away->send_message(WM_KEYDOWN, 'V', 0);
  }
  EXPECT_EQ(folder->count("Drop"), 0) << "pasted into " << (asked.empty() ? "" : std::string(asked[0].begin(), asked[0].end()));
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_FOLDER_AWAY");
  EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

  // The public desktop's box: its own folder for a drop and for Ctrl+V.
  info = at(*common, POINT{150, 200}, MK_LBUTTON, 0, data);
  send(*common, XM_DRAG_ENTER, info);
  send(*common, XM_DROP, info);
  {
    keys_held ctrl({VK_CONTROL});
    common->send_message(WM_KEYDOWN, 'V', 0);
  }
  EXPECT_EQ(folder->count("Drop"), 2);
  ASSERT_EQ(asked.size(), 2u);
  for (const std::wstring& a : asked) EXPECT_EQ(lstrcmpiW(a.c_str(), common_desktop_path()), 0) << std::string(a.begin(), a.end());
  test_support::empty_clipboard();
  data->Release();
}

TEST_F(ItemDrag, TwoItemsMoveBetweenBoxesOnOneFolderWithoutAnyFileOperation) {
  auto source = make_box(1, RECT{20, 20, 320, 420});
  auto target = make_box(1, RECT{340, 20, 640, 420});
  auto a = add(*source, L"a.txt", 0), b = add(*source, L"b.txt", 1), c = add(*source, L"c.txt", 2);
  source->select_item(source->entry_of(a), true, true);
  source->select_item(source->entry_of(c), true, false);
  ASSERT_FALSE(source->current_item()) << "no current item: the first selected entry anchors the move";
  auto* data = new fake_data_object;
  data->blocks[CF_HDROP] = test_support::hdrop_block({a->path(), c->path()});

  // Over the second cell of the empty target: the drop will be the program's own (no image description).
  RECT cell{};
  ASSERT_TRUE(target->item_rect(source->entry_of(a), cell));  // same cell size in both boxes
  const POINT p{(cell.right - cell.left) + 20, 10};
  xdrag_info info = at(*target, p, MK_LBUTTON, source->get_id(), data);
  send(*target, XM_DRAG_ENTER, info);
  send(*target, XM_DRAG_OVER, info);
  EXPECT_TRUE(has_no_image_description(*data));
  send(*target, XM_DROP, info);

  EXPECT_EQ(effect, 0u) << "the shell and the dragging side do nothing with the files";
  EXPECT_EQ(folder->count("Drop"), 0);
  ASSERT_TRUE(target->entry_of(a));
  ASSERT_TRUE(target->entry_of(c));
  EXPECT_EQ(target->entry_of(c)->slot() - target->entry_of(a)->slot(), 2) << "their slot distance is kept";
  EXPECT_TRUE(source->entry_of(b));
  EXPECT_FALSE(source->entry_of(a));
  EXPECT_EQ(target->category()->apps().size(), 2u);
  EXPECT_EQ(source->category()->apps().size(), 1u);
  EXPECT_EQ(target->drop_placement_count(), 0u);
  EXPECT_NE(::GetFileAttributesW(a->path().c_str()), INVALID_FILE_ATTRIBUTES);

  // With Shift the same drop goes to the shell: one placement per file, gone when the timer fires.
  target->select_item(target->entry_of(a), true, true);
  info = at(*source, POINT{20, 200}, MK_LBUTTON | MK_SHIFT, target->get_id(), data);
  send(*source, XM_DRAG_ENTER, info);
  send(*source, XM_DROP, info);
  ASSERT_EQ(folder->count("Drop"), 1);
  EXPECT_TRUE(folder->last("Drop")->keys & MK_SHIFT);
  EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY}) << "the shell's effect is returned";
  EXPECT_TRUE(target->entry_of(a)) << "nothing moved by the program";
  EXPECT_EQ(source->drop_placement_count(), 2u);
  source->send_message(WM_TIMER, kPlacementTimer, 0);
  EXPECT_EQ(source->drop_placement_count(), 0u);

  // The right button always goes to the shell.
  info = at(*source, POINT{20, 200}, MK_RBUTTON, target->get_id(), data);
  send(*source, XM_DRAG_ENTER, info);
  info.key_state = 0;
  send(*source, XM_DROP, info);
  EXPECT_EQ(folder->count("Drop"), 2);
  EXPECT_TRUE(target->entry_of(a));
  data->Release();
}

TEST_F(ItemDrag, AForgedFileCountQueuesOnlyWhatItsBlockHolds) {
  auto v = make_box(1, RECT{20, 20, 320, 420});
  auto* data = new fake_data_object;
  std::vector<BYTE> cida(12, 0);
  const DWORD forged = 1000000;
  std::memcpy(cida.data(), &forged, 4);
  data->blocks[shell_id_list_format()] = cida;
  xdrag_info info = at(*v, POINT{30, 30}, MK_LBUTTON, 0, data);
  send(*v, XM_DRAG_ENTER, info);
  send(*v, XM_DROP, info);
  EXPECT_EQ(folder->count("Drop"), 1);
  EXPECT_LE(v->drop_placement_count(), 2u);
  data->Release();
}

TEST_F(ItemDrag, ADragGivesTheSelectionWithAnImageOfItsVisibleCells) {
  auto v = make_box(3, RECT{20, 20, 320, 320});
  std::vector<std::shared_ptr<app_data>> apps;
  for (int i = 0; i < 40; ++i) apps.push_back(add(*v, L"f" + std::to_wstring(i) + L".txt"));
  item_drag_launch seen;
  int files = 0, during = 0;
  set_item_drag_loop([&](const item_drag_launch& l) {
    seen = l;
    files = static_cast<int>(drop_file_count(l.data));
    during = x_get_drag_source();
  });
  // Two neighbours.
  v->select_item(v->entry_of(apps[0]), true, true);
  v->select_item(v->entry_of(apps[1]), true, false);
  RECT r0{}, r1{};
  v->item_rect(v->entry_of(apps[0]), r0);
  v->item_rect(v->entry_of(apps[1]), r1);
  const POINT press{r0.left + 10, r0.top + 12};
  EXPECT_TRUE(drag_selected_items(*v, press));
  EXPECT_EQ(files, 2);
  EXPECT_EQ(during, v->get_id());
  EXPECT_EQ(x_get_drag_source(), 0) << "reset after the loop";
  EXPECT_EQ(seen.image.cx, r1.right - r0.left);
  EXPECT_EQ(seen.image.cy, r0.bottom - r0.top);
  EXPECT_EQ(seen.offset.x, 10);
  EXPECT_EQ(seen.offset.y, 12);

  // All forty, most scrolled out of sight: the image is no larger than the box's client area.
  for (auto& app : apps) v->select_item(v->entry_of(app), true, false);
  EXPECT_TRUE(drag_selected_items(*v, press));
  EXPECT_EQ(files, 40);
  const RECT client = v->get_client_size();
  EXPECT_GT(seen.image.cy, 0);
  EXPECT_LE(seen.image.cy, client.bottom);
  EXPECT_LE(seen.image.cx, client.right);
}

TEST_F(ItemDrag, PasteSimulatesTheKeysOfTheClipboardsEffect) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto v = make_box(1, RECT{20, 20, 320, 420});
  const std::wstring one = dir + L"\\p1.txt", two = dir + L"\\p2.txt";
  struct {
    DWORD effect;
    int command;
    DWORD keys;
  } cases[] = {
      {DROPEFFECT_MOVE, kCmdPaste, MK_SHIFT},
      {DROPEFFECT_COPY, kCmdPaste, MK_CONTROL},
      {DROPEFFECT_MOVE, kCmdPasteLink, MK_CONTROL | MK_SHIFT},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test_support::put_files_on_clipboard({one, two}, c.effect));
    folder->calls.clear();
    EXPECT_EQ(v->paste(c.command, POINT{60, 80}), S_OK);
    ASSERT_FALSE(folder->calls.empty()) << c.command;
    EXPECT_EQ(folder->calls.front().keys & (MK_SHIFT | MK_CONTROL), c.keys) << c.effect << " " << c.command << "\n"
                                                                  << test_support::clipboard_report();
    EXPECT_TRUE(folder->calls.front().keys & MK_LBUTTON);
    EXPECT_EQ(v->drop_placement_count(), 2u) << test_support::clipboard_report();
    v->send_message(WM_TIMER, kPlacementTimer, 0);
  }
  // A cut pasted through the shell: the shell empties the clipboard once it moved the files; each still gets a place.
  ASSERT_TRUE(test_support::put_files_on_clipboard({one, two}, DROPEFFECT_MOVE));
  folder->on_drop = [] { test_support::empty_clipboard(); };
  EXPECT_EQ(v->paste(kCmdPaste, POINT{60, 80}), S_OK);
  folder->on_drop = nullptr;
  EXPECT_EQ(v->drop_placement_count(), 2u);
  v->send_message(WM_TIMER, kPlacementTimer, 0);
  // An effect block too short to hold a value reads as none: Ctrl.
  std::map<UINT, std::vector<BYTE>> raw{{CF_HDROP, test_support::hdrop_block({one})}, {preferred_drop_effect_format(), {2, 0}}};
  ASSERT_TRUE(test_support::put_raw_clipboard(raw));
  folder->calls.clear();
  EXPECT_EQ(v->paste(kCmdPaste, POINT{60, 80}), S_OK);
  ASSERT_FALSE(folder->calls.empty());
  EXPECT_EQ(folder->calls.front().keys & (MK_SHIFT | MK_CONTROL), DWORD{MK_CONTROL});
  ASSERT_TRUE(test_support::put_files_on_clipboard({one}, DROPEFFECT_LINK));
  // The box's paste command takes the same road.
  folder->calls.clear();
  v->send_message(WM_COMMAND, kCmdPasteLink, 0);
  ASSERT_FALSE(folder->calls.empty());
  EXPECT_EQ(folder->calls.front().keys & (MK_SHIFT | MK_CONTROL), DWORD{MK_CONTROL | MK_SHIFT});
  EXPECT_TRUE(clipboard_has_drop_format());
  ASSERT_TRUE(test_support::put_text_on_clipboard(L"text"));
  EXPECT_FALSE(clipboard_has_drop_format());
  test_support::empty_clipboard();
}

// A cut whose effect cannot be read when it is pasted (another program holds the clipboard longer than a paste
// waits) is not pasted as a copy: nothing is dropped, and the box tells that the paste was not done.
TEST_F(ItemDrag, ACutWhoseEffectCannotBeReadIsNotPastedAsACopy) {
  test_support::id_texts texts;
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto v = make_box(1, RECT{20, 20, 320, 420});
  ASSERT_TRUE(test_support::put_files_on_clipboard({dir + L"\\cut.txt"}, DROPEFFECT_MOVE));
  // Another program opens the clipboard as the paste finds the box's folder, and keeps it open.
  std::unique_ptr<test_support::clipboard_holder> holder;
  set_drop_target_finder([&](LPCITEMIDLIST) {
    holder = std::make_unique<test_support::clipboard_holder>(false);
    EXPECT_TRUE(holder->wait_held());
    return win::com_ptr<IDropTarget>(folder);
  });
  get_xtips().destroy_tip();
  v->send_message(WM_COMMAND, kCmdPaste, 0);
  holder.reset();
  EXPECT_EQ(folder->count("Drop"), 0) << "the cut was pasted as a copy";
  EXPECT_EQ(v->drop_placement_count(), 0u);
  EXPECT_EQ(test_support::shown_tip(), kDropNotDoneText);
}

// A paste (the box's command, Ctrl+V) or a drop whose folder took nothing is told at the box; one it took is not.
TEST_F(ItemDrag, APasteOrADropTheFolderDidNotTakeIsTold) {
  test_support::id_texts texts;
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  auto v = make_box(1, RECT{20, 20, 320, 420});
  const std::wstring one = dir + L"\\t1.txt";
  auto* data = new fake_data_object;
  data->blocks[CF_HDROP] = test_support::hdrop_block({one});
  const struct Case {
    const char* what;
    HRESULT result, drop_result;
    const wchar_t* tip;  // empty: none
  } cases[] = {
      {"the folder refuses the files", E_FAIL, S_OK, kDropNotDoneText},
      {"the folder's operation fails", S_OK, E_FAIL, kDropNotDoneText},
      {"taken", S_OK, S_OK, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder->result = c.result;
    folder->drop_result = c.drop_result;
    // The paste command of the box's menu, and Ctrl+V.
    for (bool by_key : {false, true}) {
      ASSERT_TRUE(test_support::put_files_on_clipboard({one}, DROPEFFECT_COPY));
      get_xtips().destroy_tip();
      if (by_key) {
        test_support::held_key ctrl(VK_CONTROL);
        v->send_message(WM_KEYDOWN, 'V', 0);
      } else {
        v->send_message(WM_COMMAND, kCmdPaste, 0);
      }
      EXPECT_EQ(test_support::shown_tip(), c.tip) << (by_key ? "Ctrl+V" : "menu");
      v->send_message(WM_TIMER, kPlacementTimer, 0);
    }
    // A drop of the files on the box.
    if (c.result == S_OK) {
      get_xtips().destroy_tip();
      xdrag_info info = at(*v, POINT{60, 200}, MK_LBUTTON, 0, data);
      send(*v, XM_DRAG_ENTER, info);
      send(*v, XM_DROP, info);
      EXPECT_EQ(test_support::shown_tip(), c.tip) << "drop";
      v->send_message(WM_TIMER, kPlacementTimer, 0);
    }
  }
  folder->result = S_OK;
  folder->drop_result = S_OK;
  // Nothing a box takes on the clipboard: nothing to tell.
  ASSERT_TRUE(test_support::put_text_on_clipboard(L"text"));
  get_xtips().destroy_tip();
  v->send_message(WM_COMMAND, kCmdPaste, 0);
  EXPECT_EQ(test_support::shown_tip(), L"");
  test_support::empty_clipboard();
  data->Release();
}

// The tip is one line at most 600 wide: a text any wider is cut by an ellipsis, and the user never reads why.
// Each tip a box tells fits, in each of the program's languages.
TEST(BoxTips, EachTipABoxTellsFitsOnTheTipsOneLineInEveryLanguage) {
  const std::vector<std::string> cut = test_support::notice_tips_cut(
      {kDropNotDoneText, L"STRID_DESK_FOLDER_AWAY", L"STRID_DESK_ITEMS_NOT_DONE", L"STRID_DESK_NEW_FOLDER_FAILED",
       L"STRID_DESK_MIXED_SELECTION", L"STRID_DESK_RENAME_FAILED", L"STRID_DESK_RENAME_TAKEN"});
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST_F(ItemDrag, DoubleClicksOpenToggleOrGoUp) {
  auto v = make_box(1, RECT{20, 20, 320, 420});
  auto a = add(*v, L"a.txt", 0);
  const POINT pa = centre_of(*v, a);
  {
    keys_held ctrl{VK_CONTROL};
    v->send_message(WM_LBUTTONDBLCLK, 0, x_pack_point(pa.x, pa.y));
  }
  ASSERT_EQ(container->noted.size(), 1u);
  EXPECT_EQ(container->noted[0].first, UINT{frame::kMsgOpenItem});
  EXPECT_EQ(container->noted[0].second, 0u) << "Ctrl: 0 in place of a box";
  v->send_message(WM_LBUTTONDBLCLK, 0, x_pack_point(pa.x, pa.y));
  EXPECT_EQ(container->noted.back().second, static_cast<WPARAM>(v->get_id()));

  // The empty area of a desktop view.
  auto desk = make_box(1, RECT{340, 20, 640, 420}, category_data::type_desktop);
  desk->send_message(WM_LBUTTONDBLCLK, 0, x_pack_point(100, 200));
  EXPECT_EQ(container->noted.back().first, UINT{frame::kMsgToggleBoxes});

  // The empty area of a box in a navigation box: its page goes up (6001) with one tab, the box goes back (6000)
  // with more.
  auto nav = make_box<command_view>(3, RECT{660, 20, 960, 420}, category_data::type_navigation);
  auto page = make_box<command_view>(3, RECT{0, 0, 100, 100}, category_data::type_folder, nav->get_id());
  nav->attach_tab(page, -1);
  nav->select_tab(page->get_id());
  page->send_message(WM_LBUTTONDBLCLK, 0, x_pack_point(100, 200));
  EXPECT_EQ(page->commands, std::vector<int>{kBtnFolder});
  auto second = make_box<command_view>(3, RECT{0, 0, 100, 100}, category_data::type_folder, nav->get_id());
  nav->attach_tab(second, -1);
  page->commands.clear();
  nav->select_tab(page->get_id());
  page->send_message(WM_LBUTTONDBLCLK, 0, x_pack_point(100, 200));
  EXPECT_EQ(nav->commands, std::vector<int>{kBtnBack});
}

}  // namespace
