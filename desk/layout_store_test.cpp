// Layouts on the desktop container: a save writes the data, the picture and the entry and tells the settings
// window; applying brings the saved boxes, items and places back and hands the quick box its part; bad layouts
// change nothing; the automatic backup and the automatic load.
#include "desk/layout_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "desk/cache_files.h"
#include "desk/desk_container.h"
#include "desk/private_messages.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/json_doc.h"
#include "frame/scenter.h"
#include "items/box_menus.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/organise_test_support.h"
#include "testing/items/id_texts.h"
#include "testing/test_support.h"
#include "testing/test_window.h"
#include "ui/gdiplus_api.h"
#include "win/outside_messages.h"
#include "xlib/xtip.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

using desk_test::setting_stand_in;

// The quick box window as far as layouts go: it writes its part into a document (3084) and keeps the part it
// is handed (3085).
class quick_part_stand_in {
 public:
  quick_part_stand_in() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &quick_part_stand_in::proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"layout_test_quick";
    ::RegisterClassW(&wc);
    hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~quick_part_stand_in() { ::DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  Json::Value content = Json::Value(Json::nullValue);  // what it writes
  std::vector<std::pair<UINT, WPARAM>> calls;
  Json::Value received;  // the "mfolder" of the last 3085

 private:
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<quick_part_stand_in*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && (m == desk::kMsgQuickSave || m == desk::kMsgQuickLoad)) {
      if (!desk::private_message_allowed(h, m, w, l) || !l) return 0;
      self->calls.emplace_back(m, w);
      auto& doc = *reinterpret_cast<Json::Value*>(l);
      if (m == desk::kMsgQuickSave) {
        doc[desk::kQuickMember] = self->content;
      } else {
        self->received = doc.get(desk::kQuickMember, Json::Value("absent"));
      }
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  HWND hwnd_ = nullptr;
};

// What the boxes show: per box id its parent's box id, its place and its items' paths.
struct box_state {
  std::uint32_t parent = 0;
  RECT rect{};
  std::set<std::wstring> items;
  bool operator==(const box_state& o) const {
    return parent == o.parent && ::EqualRect(&rect, &o.rect) && items == o.items;
  }
};

void PrintTo(const box_state& s, std::ostream* os) {
  *os << "{parent " << s.parent << " (" << s.rect.left << "," << s.rect.top << "," << s.rect.right << ","
      << s.rect.bottom << ") " << s.items.size() << " items}";
}

std::map<std::uint32_t, box_state> boxes_of(desk::desk_container& c) {
  std::map<std::uint32_t, box_state> out;
  for (const auto& [id, v] : c.view_map()) {
    box_state s;
    if (auto p = desk::find_view(v->element().get_parent_id())) s.parent = p->box_id();
    v->element().get_window_rect(s.rect, true);
    if (auto cat = v->category()) {
      app_list items;
      cat->get_apps(items);
      for (const auto& i : items) s.items.insert(i->path());
    }
    out[id] = s;
  }
  return out;
}

class Layouts : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = test_support::make_scratch_subdir(L"cache");
    files_ = test_support::make_scratch_subdir(L"files");
    layouts_ = frame::scenter::instance().layout();
    layouts_->set_path(test_support::make_scratch_subdir(L"layouts"));
    rig_.seams.create_quick_box = [this](desk::desk_container&, int) { return quick_.hwnd(); };
  }
  void TearDown() override { rig_.stop(); }
  // The container, telling and asking the recording stand-in of the user.
  std::shared_ptr<desk::desk_container> start() {
    return rig_.start_with([this](desk::container_env& env) { env.backup_ui = ui_; });
  }
  std::shared_ptr<desk::desk_container> start_rich() {
    auto c = start();
    boxes_ = desk_test::make_rich_arrangement(*c, files_);
    c->open_quick_box(10);
    return c;
  }
  // A save as the layout page asks it (or the automatic one), waited for: the new layout's name, or empty.
  std::wstring save(desk::desk_container& c, LPARAM user = 1) {
    const std::size_t before = layouts_->entries().size();
    c.send_message(desk::kMsgSaveLayout, 0, user);
    settle(c);
    if (layouts_->entries().size() == before) return std::wstring();
    return layouts_->entries().back().name;
  }
  // Waits until the layouts' worker answered what was asked of it.
  static void settle(desk::desk_container& c) {
    EXPECT_TRUE(test_support::pump_until([&c] { return !c.layouts().busy(); })) << "the layouts' worker never answered";
  }
  // An apply as the layout page asks it, waited for: the outcome the page hears (kLayoutApplied, kLayoutRefused
  // or kLayoutApplyFolderAway), at once when the container refused it at once.
  LRESULT apply(desk::desk_container& c, const std::wstring& argument) {
    const WPARAM token = ++tokens_;
    const LRESULT answer = c.send_message(desk::kMsgApplyLayout, token, reinterpret_cast<LPARAM>(argument.c_str()));
    if (answer != frame::kLayoutApplyStarted) return answer;
    settle(c);
    for (const auto& [t, outcome] : page_.applied) {
      if (t == token) return outcome;
    }
    ADD_FAILURE() << "the page was not told how the apply went";
    return -1;
  }
  bool exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::wstring cache_;
  std::wstring files_;
  std::shared_ptr<frame::slayout> layouts_;
  quick_part_stand_in quick_;
  container_rig rig_{test_support::make_scratch_subdir(L"rig cache")};
  desk_test::rich_boxes boxes_;
  std::shared_ptr<desk_test::recording_backup_ui> ui_ = std::make_shared<desk_test::recording_backup_ui>();
  setting_stand_in page_;  // the settings window with the layout page
  WPARAM tokens_ = 0;
};

TEST_F(Layouts, ASaveWritesDataPictureAndEntryAndTellsTheSettingsWindow) {
  auto c = start_rich();
  quick_.content = desk_test::quick_part(files_);
  const std::wstring name = save(*c);
  ASSERT_TRUE(frame::slayout::valid_name(name)) << "no entry";
  EXPECT_EQ(layouts_->entries().back().title, name);
  EXPECT_TRUE(layouts_->entries().back().manual);
  ASSERT_EQ(page_.told.size(), 1u);
  EXPECT_EQ(page_.told[0], (std::pair<WPARAM, std::wstring>{0, name}));
  EXPECT_EQ(quick_.calls, (std::vector<std::pair<UINT, WPARAM>>{{desk::kMsgQuickSave, 3062}}));

  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(layouts_->backup_path(name), doc, frame::cache_document_key()));
  EXPECT_TRUE(desk::check_layout_document(doc));
  EXPECT_EQ(doc[desk::kFenceMember].size(), 2u);
  EXPECT_EQ(desk_test::json_text(doc[desk::kQuickMember]), desk_test::json_text(quick_.content));
  // The picture has the size of the desk window.
  RECT wr{};
  GetWindowRect(rig_.host(), &wr);
  {
    Gdiplus::Bitmap picture(layouts_->image_path(name).c_str());
    ASSERT_EQ(picture.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(static_cast<LONG>(picture.GetWidth()), wr.right - wr.left);
    EXPECT_EQ(static_cast<LONG>(picture.GetHeight()), wr.bottom - wr.top);
  }

  // A second save in the same second takes the next one; nothing is overwritten, no name comes twice.
  const std::wstring second = save(*c);
  ASSERT_FALSE(second.empty());
  EXPECT_GT(second, name);
  std::set<std::wstring> names;
  for (const auto& e : layouts_->entries()) EXPECT_TRUE(names.insert(e.name).second);
  EXPECT_TRUE(exists(layouts_->backup_path(name)));
}

// The chosen layout folder goes away during a save (a drive taken out, the folder renamed): that save and the
// next ones while it is away write nowhere else, the user is told, and the folder stays the user's.
TEST_F(Layouts, ASaveWhileTheLayoutFolderIsAwayIsRefusedAndTold) {
  auto c = start();
  const std::wstring chosen = layouts_->path();
  const auto files_in_cache_folder = [] {
    int n = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((frame::app_cache_path() + L"\\layout\\*").c_str(), &data);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &data)) ++n;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return n;
  };
  const int cache_folder_files = files_in_cache_folder();
  const std::wstring renamed = chosen + L" (renamed)";
  bool went = false;
  frame::set_atomic_write_hook([&](const std::wstring& temp, const std::wstring&) {
    if (went || temp.find(chosen + L"\\") != 0) return true;
    went = MoveFileW(chosen.c_str(), renamed.c_str()) != FALSE;
    return true;
  });
  const std::size_t before = layouts_->entries().size();
  EXPECT_TRUE(save(*c).empty());
  frame::set_atomic_write_hook({});
  ASSERT_FALSE(exists(chosen));
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kLayoutFolderAwayText});
  // Saved again while it is away: told again, nothing written, not in the cache folder either.
  EXPECT_TRUE(save(*c).empty());
  EXPECT_EQ(ui_->told.size(), 2u);
  EXPECT_EQ(layouts_->entries().size(), before);
  EXPECT_FALSE(exists(chosen));
  EXPECT_EQ(files_in_cache_folder(), cache_folder_files);
  EXPECT_EQ(layouts_->base_folder(), chosen);
  // Back again, it takes the next save.
  ASSERT_TRUE(MoveFileW(renamed.c_str(), chosen.c_str()));
  const std::wstring name = save(*c);
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(exists(chosen + L"\\layout\\" + name + L".backup"));
}

// The shell's own desktop icons, every one shown (a stand-in of the desktop icon settings).
class shown_system_icons : public desk::Isystem_icons {
 public:
  void start(desk::desk_container&) override {}
  void stop() override {}
  void add_item(const std::wstring&) override {}
  bool is_visible(const std::wstring&) override { return true; }
};

// This PC in a box sorted by name, brought back by a layout: it is the shell's object still, so it sorts before
// the files, and Delete on it with a file refuses the whole selection and says so.
TEST_F(Layouts, AShellObjectALayoutBringsBackIsOneStill) {
  test_support::id_texts texts;
  const std::wstring this_pc = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  const std::wstring file = desk_test::on_desktop_path(L"a.txt");
  ASSERT_TRUE(test_support::write_file(file, "x"));
  struct gone_at_end {
    std::wstring path;
    ~gone_at_end() { DeleteFileW(path.c_str()); }
  } file_end{file};
  auto c = rig_.start_with([this](desk::container_env& env) {
    env.backup_ui = ui_;
    env.system_icons = std::make_shared<shown_system_icons>();
  });
  view_ptr box = c->create_view(L"System", 0, RECT{300, 10, 570, 330}, c->primary_desktop_view()->element_id(),
                                category_data::type_category, L"", nullptr);
  ASSERT_TRUE(box);
  box->category()->set_sort_type(category_data::sort_by_name);
  auto pc = app_data::create(this_pc);
  pc->set_name(L"This PC");
  c->add_item_to_view(box, pc);
  c->add_item_to_view(box, app_data::create(file));
  const std::uint32_t box_id = box->box_id();
  const std::wstring name = save(*c);
  ASSERT_FALSE(name.empty());
  c->disband_view(box);

  EXPECT_EQ(apply(*c, name), frame::kLayoutApplied);
  box = c->view_by_box_id(box_id);
  ASSERT_TRUE(box);
  ASSERT_TRUE(c->item_map().count(path_hash(this_pc)) && c->item_map().count(path_hash(file)));
  const auto item = [&](const std::wstring& p) { return c->item_map().at(path_hash(p)); };
  EXPECT_TRUE(item(this_pc)->is_namespace());
  c->send_message(WM_COMMAND, kCmdRefresh, static_cast<LPARAM>(box_id));  // F5: sorted again
  ASSERT_TRUE(c->item_map().count(path_hash(this_pc))) << "F5 dropped the shell object";
  EXPECT_EQ(item(this_pc)->position(), 0) << "sorted among the files";
  folder_view& view = desk_test::box_of(box);
  get_xtips().destroy_tip();
  view.select_item(nullptr, false, false);
  for (const std::wstring& p : {this_pc, file}) view.select_item(view.entry_of(item(p)), true, false);
  view.send_message(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(test_support::shown_tip(), L"STRID_DESK_ITEMS_NOT_DONE");
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "half of the selection was deleted";
}

TEST_F(Layouts, ApplyingBringsBackTheSavedBoxesItemsPlacesAndQuickBoxPart) {
  auto c = start_rich();
  quick_.content = desk_test::quick_part(files_);
  const auto saved = boxes_of(*c);
  const std::uint32_t plain_id = boxes_.plain->box_id();
  const std::wstring name = save(*c);
  ASSERT_FALSE(name.empty());

  // Moved, removed and added boxes; an item moved into another box.
  RECT r{500, 500, 760, 800};
  boxes_.plain->element().set_pos(r, 0);
  c->disband_view(boxes_.multi);
  view_ptr desktop = c->primary_desktop_view();
  c->create_view(L"New", 0, RECT{100, 600, 300, 900}, desktop->element_id(), category_data::type_category, L"",
                 nullptr);
  ASSERT_NE(boxes_of(*c), saved);

  quick_.calls.clear();
  c->send_message(desk::kMsgDisplayChange, 0, 0);  // a display change arms the automatic backup
  ASSERT_TRUE(c->has_timer(desk::desk_container::kBackupTimer));
  c->kill_timer(desk::desk_container::kBackupTimer);
  EXPECT_EQ(apply(*c, name), frame::kLayoutApplied);
  EXPECT_EQ(boxes_of(*c), saved);
  EXPECT_EQ(c->desktop_views().size(), 2u);
  EXPECT_EQ(quick_.calls, (std::vector<std::pair<UINT, WPARAM>>{{desk::kMsgQuickLoad, 3063}}));
  EXPECT_EQ(desk_test::json_text(quick_.received), desk_test::json_text(desk_test::without_names(quick_.content)));
  EXPECT_TRUE(ui_->told.empty()) << "nothing was left out";
  // Applied from the layout page: the backup timer is not armed again.
  EXPECT_FALSE(c->has_timer(desk::desk_container::kBackupTimer));

  // By full path, without an entry, it works as well.
  const std::wstring copy = files_ + L"\\elsewhere.backup";
  ASSERT_TRUE(CopyFileW(layouts_->backup_path(name).c_str(), copy.c_str(), FALSE));
  c->disband_view(c->view_by_box_id(plain_id));
  ASSERT_NE(boxes_of(*c), saved);
  EXPECT_EQ(apply(*c, copy), frame::kLayoutApplied);
  EXPECT_EQ(boxes_of(*c), saved);
}

// The box of a box id in a fence (null when none).
Json::Value* box_in(Json::Value& views, std::uint32_t id) {
  for (Json::Value& v : views) {
    if (v["category"]["id"].asUInt() == id) return &v;
    if (Json::Value* found = box_in(v["folders"], id)) return found;
  }
  return nullptr;
}

Json::Value stored_item(const std::wstring& path, const std::string& name) {
  Json::Value item(Json::objectValue);
  frame::wstring_to_json(path, item["file_path"]);
  if (!name.empty()) item["name"] = name;
  return item;
}

// Where a crafted item goes in a document from elsewhere.
enum class crafted_place { desktop_view, category_box, category_tab, folder_box, quick_drive };

struct crafted_item {
  const char* what;
  crafted_place place;
  std::wstring path;
  std::string name;  // the name the file gives it
  bool kept;         // taken, under the file system's own name
};

// Every item of a view tree ({"category", "folders"}) by path, with its stored name ("" when none).
void items_of(const Json::Value& view, std::map<std::wstring, std::string>& out) {
  if (!view.isObject()) return;
  for (const Json::Value& item : view["category"]["apps"]) {
    std::wstring path;
    frame::json_to_wstring(item["file_path"], path);
    out[path] = item.get("name", "").asString();
  }
  for (const Json::Value& kid : view["folders"]) items_of(kid, out);
}

// The directories of the directory boxes of a view tree.
void folders_of(const Json::Value& view, std::set<std::wstring>& out) {
  if (!view.isObject()) return;
  if (view["category"]["category_type"].asInt() == category_data::type_folder) {
    std::wstring dir;
    frame::json_to_wstring(view["category"]["directory"], dir);
    out.insert(dir);
  }
  for (const Json::Value& kid : view["folders"]) folders_of(kid, out);
}

// A view of the quick box's part as its view writes it.
Json::Value quick_view(std::uint32_t id, int type, const std::wstring& tag, const std::wstring& folder) {
  Json::Value v(Json::objectValue);
  auto c = category_data::create(L"Quick view", id, RECT{0, 0, 800, 500}, type, tag.c_str(), folder.c_str());
  if (c) c->to_json(v["category"]);
  v["folders"] = Json::Value(Json::arrayValue);
  return v;
}

// A document that came from elsewhere: the boxes of this desktop (a category box, a multi box with category
// tabs, a folder box) and a quick box with a drive tab, with crafted items, a folder box of a share and one of a
// folder that is not there. A desktop view and a category box show the files of the desktop folders only, a
// folder box those of its folder; none follows a network path; every item is named by the file system, so that
// no file poses as another; the user is told what was left out.
class OutsideDocuments : public Layouts {
 protected:
  void SetUp() override {
    Layouts::SetUp();
    c_ = start();
    boxes_ = desk_test::make_rich_arrangement(*c_, files_);
    c_->open_quick_box(10);
    ASSERT_TRUE(boxes_.plain && boxes_.multi && boxes_.folder_box);
    mapped_ = boxes_.folder_box->directory();
    drive_ = test_support::make_scratch_subdir(L"quick drive");
    wchar_t system[MAX_PATH]{};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring shell = std::wstring(system) + L"\\cmd.exe";
    ASSERT_TRUE(exists(shell));
    const std::wstring desktop = user_desktop_path();
    const std::wstring above = desktop.substr(0, desktop.find_last_of(L'\\'));
    const std::wstring mapped_above = mapped_.substr(0, mapped_.find_last_of(L'\\'));
    const std::wstring escape = made_.make(L"escape", L".txt", above.c_str());
    const std::wstring mapped_escape = made_.make(L"mapped escape", L".txt", mapped_above.c_str());
    rows_ = {
        {"a system program in a desktop view", crafted_place::desktop_view, shell, "Report.pdf", false},
        {"a share in a desktop view", crafted_place::desktop_view, L"\\\\server\\share\\plan.txt", "", false},
        {"a desktop file under a false name", crafted_place::desktop_view, made_.make(L"tool", L".exe"),
         "Report.pdf", true},
        {"a scratch file in a category box", crafted_place::category_box, desk_test::rich_file(files_, L"other.txt"),
         "", false},
        {"a system program in a category box", crafted_place::category_box, shell, "Report.pdf", false},
        {"a share in a category box", crafted_place::category_box, L"\\\\server\\share\\plan.txt", "", false},
        {"a desktop file named through \"..\\\"", crafted_place::category_box,
         desktop + L"\\..\\" + escape.substr(escape.find_last_of(L'\\') + 1), "", false},
        {"the desktop folder itself, named through \".\"", crafted_place::category_box, desktop + L"\\.", "", false},
        {"the profile folder, named through \"..\"", crafted_place::desktop_view, desktop + L"\\..", "", false},
        {"a device name on the desktop", crafted_place::category_box, desktop + L"\\CON", "", false},
        {"a device name with an extension", crafted_place::desktop_view, desktop + L"\\nul.txt", "", false},
        {"a desktop file with a trailing dot and space", crafted_place::category_box,
         made_.make(L"dotted", L".txt") + L". ", "", false},
        {"a folder box's folder itself", crafted_place::folder_box, mapped_ + L"\\.", "", false},
        {"a desktop file under a false name in a box", crafted_place::category_box, made_.make(L"setup", L".exe"),
         "Report.pdf", true},
        {"a public desktop file in a category tab", crafted_place::category_tab,
         made_.make(L"public", L".txt", common_desktop_path()), "", true},
        {"a scratch file in a category tab", crafted_place::category_tab,
         desk_test::rich_file(files_, L"tab.txt"), "", false},
        {"a file of its folder in a folder box", crafted_place::folder_box, desk_test::rich_file(mapped_, L"notes.txt"),
         "Report.pdf", true},
        {"a file of another folder in a folder box", crafted_place::folder_box,
         desk_test::rich_file(files_, L"elsewhere.txt"), "", false},
        {"a file beside a folder box's folder", crafted_place::folder_box,
         mapped_ + L"\\..\\" + mapped_escape.substr(mapped_escape.find_last_of(L'\\') + 1), "", false},
        {"a file of its drive in the quick box", crafted_place::quick_drive,
         desk_test::rich_file(drive_, L"quick notes.txt"), "Report.pdf", true},
        {"a system program in the quick box", crafted_place::quick_drive, shell, "Report.pdf", false},
        {"a share in the quick box", crafted_place::quick_drive, L"\\\\server\\share\\plan.txt", "", false},
    };
  }
  // The fence and the quick box's part of this desktop with the crafted items in their places.
  void craft(Json::Value& fence, Json::Value& quick) {
    ASSERT_TRUE(desk::fence_to_json(c_->desktop_views(), fence));
    view_list tabs;
    boxes_.multi->child_views(tabs);
    ASSERT_FALSE(tabs.empty());
    view_ptr leader = c_->find_tab_by_tag(boxes_.folder_box, desk::Ibox_view::kLeaderTag);
    ASSERT_TRUE(leader);
    const std::map<crafted_place, std::uint32_t> ids = {
        {crafted_place::desktop_view, c_->primary_desktop_view()->box_id()},
        {crafted_place::category_box, boxes_.plain->box_id()},
        {crafted_place::category_tab, tabs.front()->box_id()},
        {crafted_place::folder_box, leader->box_id()}};
    quick = quick_view(desk::kQuickBoxId, category_data::type_multi, L"", L"");
    Json::Value drive = quick_view(0, category_data::type_folder, drive_, drive_);
    Json::Value drive_leader = quick_view(0, category_data::type_category, desk::Ibox_view::kLeaderTag, drive_);
    Json::Value share = quick_view(0, category_data::type_folder, L"\\\\server\\share", L"\\\\server\\share");
    share["folders"].append(quick_view(0, category_data::type_category, desk::Ibox_view::kLeaderTag,
                                       L"\\\\server\\share"));
    const std::wstring gone = files_ + L"\\not here";
    Json::Value missing = quick_view(0, category_data::type_folder, gone, gone);
    for (const crafted_item& r : rows_) {
      Json::Value* box = r.place == crafted_place::quick_drive ? &drive_leader : box_in(fence, ids.at(r.place));
      ASSERT_TRUE(box) << r.what;
      (*box)["category"]["apps"].append(stored_item(r.path, r.name));
    }
    // Every box names a folder of its own choosing: the tabs of directory boxes, and boxes that show the desktop.
    foreign_ = test_support::make_scratch_subdir(L"startup");
    crafted_ids_ = ids;
    for (const auto& [place, id] : ids) {
      Json::Value* box = box_in(fence, id);
      ASSERT_TRUE(box);
      frame::wstring_to_json(foreign_, (*box)["category"]["directory"]);
    }
    frame::wstring_to_json(foreign_, drive_leader["category"]["directory"]);
    share["folders"][0u]["category"]["apps"].append(stored_item(L"\\\\server\\share\\a.txt", ""));
    drive["folders"].append(drive_leader);
    quick["folders"].append(drive);
    quick["folders"].append(share);
    quick["folders"].append(missing);
  }
  // What a road took: the desk's items with their stored names, the quick box's part as the quick box got it.
  void expect_taken(const std::map<std::wstring, std::string>& desk_items, const char* road) {
    SCOPED_TRACE(road);
    std::map<std::wstring, std::string> quick_items;
    items_of(quick_.received, quick_items);
    for (const crafted_item& r : rows_) {
      SCOPED_TRACE(r.what);
      const auto& items = r.place == crafted_place::quick_drive ? quick_items : desk_items;
      const auto found = items.find(r.path);
      EXPECT_EQ(found != items.end(), r.kept);
      if (found != items.end()) EXPECT_EQ(found->second, "") << "the file's name is not taken";
    }
    std::set<std::wstring> quick_folders;
    folders_of(quick_.received, quick_folders);
    // The share's box goes; a local folder's is taken without a look (its lanes find out whether it is there).
    EXPECT_EQ(quick_folders, (std::set<std::wstring>{drive_, files_ + L"\\not here"}))
        << "the share's box goes, the missing local folder's stays";
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kItemsLeftOutText});
  }
  // Where each box's drops and pastes would land (`directory_of` a box id): the folder it shows, never the one
  // the file chose.
  void expect_shown_folders(const std::function<std::wstring(std::uint32_t)>& directory_of, const char* road) {
    SCOPED_TRACE(road);
    const auto same = [](const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; };
    const std::wstring desktop = user_desktop_path();
    const auto shown = [&](crafted_place place) { return directory_of(crafted_ids_.at(place)); };
    EXPECT_TRUE(same(shown(crafted_place::folder_box), mapped_)) << "a directory box's tab shows its box's folder";
    EXPECT_TRUE(same(shown(crafted_place::category_box), desktop)) << "a category box shows the desktop";
    EXPECT_TRUE(same(shown(crafted_place::category_tab), desktop)) << "a multi box's tab shows the desktop";
    EXPECT_TRUE(same(shown(crafted_place::desktop_view), desktop));
    std::wstring quick_leader;
    ASSERT_EQ(quick_.received["folders"].size(), 2u);  // the drive's and the missing local folder's
    frame::json_to_wstring(quick_.received["folders"][0u]["folders"][0u]["category"]["directory"], quick_leader);
    EXPECT_TRUE(same(quick_leader, drive_)) << "the quick box's drive tab shows its drive";
  }

  std::shared_ptr<desk::desk_container> c_;
  std::wstring mapped_;
  std::wstring drive_;
  std::wstring foreign_;
  std::map<crafted_place, std::uint32_t> crafted_ids_;
  std::vector<crafted_item> rows_;
  desk_test::desktop_files made_;  // files on the desktops and beside the folders, deleted at the end
};

// While a layout is being read (its folder slow to answer), a second apply wins: the first is neither applied nor
// answered. A save asked meanwhile waits for the apply, so it keeps the layout the user asked for as it then shows.
TEST_F(Layouts, WhileALayoutIsReadALaterApplyWinsAndASaveWaitsForIt) {
  auto held = std::make_shared<desk_test::held_layout_folder>();
  ::SetEvent(held->release.get());
  auto c = rig_.start_with([&](desk::container_env& env) {
    env.backup_ui = ui_;
    env.layout_folder_there = held->probe(held);
  });
  boxes_ = desk_test::make_rich_arrangement(*c, files_);
  const std::uint32_t plain_id = boxes_.plain->box_id();
  const auto all = boxes_of(*c);
  const std::wstring full = save(*c);
  c->disband_view(boxes_.plain);
  const std::wstring fewer = save(*c);
  ASSERT_FALSE(full.empty());
  ASSERT_FALSE(fewer.empty());
  c->disband_view(boxes_.multi);
  const auto shown = boxes_of(*c);

  ::ResetEvent(held->release.get());
  const int looks = held->looks.load();
  const auto ask_apply = [&](WPARAM token, const std::wstring& name) {
    return c->send_message(desk::kMsgApplyLayout, token, reinterpret_cast<LPARAM>(name.c_str()));
  };
  ASSERT_EQ(ask_apply(21, fewer), frame::kLayoutApplyStarted);
  ASSERT_TRUE(test_support::wait_until([&] { return held->looks.load() == looks + 1; }));
  ASSERT_EQ(ask_apply(22, full), frame::kLayoutApplyStarted);
  const std::size_t listed = layouts_->entries().size();
  ASSERT_EQ(c->send_message(desk::kMsgSaveLayout, 23, 1), frame::kLayoutSaveStarted);
  EXPECT_EQ(boxes_of(*c), shown);
  ::SetEvent(held->release.get());
  settle(*c);
  EXPECT_EQ(page_.applied, (std::vector<std::pair<WPARAM, LRESULT>>{{22, frame::kLayoutApplied}}))
      << "the earlier apply was applied or answered";
  EXPECT_EQ(boxes_of(*c), all);
  EXPECT_EQ(page_.answers, (std::vector<std::pair<WPARAM, LRESULT>>{{23, frame::kLayoutSaved}}));
  ASSERT_EQ(layouts_->entries().size(), listed + 1);
  Json::Value doc;
  ASSERT_TRUE(desk::layout_store::read(layouts_->backup_path(layouts_->entries().back().name), doc));
  EXPECT_NE(box_in(doc[desk::kFenceMember], plain_id), nullptr) << "the save did not wait for the apply";
}

TEST_F(OutsideDocuments, ALayoutAppliedFromTheLayoutPageTakesOnlyFilesOfTheBoxesFoldersUnderTheirOwnNames) {
  Json::Value layout(Json::objectValue);
  craft(layout["fence"], layout[desk::kQuickMember]);
  const std::wstring file = files_ + L"\\crafted.backup";
  ASSERT_TRUE(frame::save_json_file(file, layout, frame::cache_document_key()));

  EXPECT_EQ(apply(*c_, file), frame::kLayoutApplied);
  c_->stored().finish();
  std::map<std::wstring, std::string> shown;
  for (const auto& [hash, item] : c_->item_map()) {
    const std::wstring own = app_data::create(item->path())->display_name(false);
    // An item shown under another name than the file system's counts as a taken name.
    shown[item->path()] = std::wstring(item->display_name(false)) == own ? "" : "a name of the file";
  }
  expect_taken(shown, "layout page");
  expect_shown_folders([&](std::uint32_t id) {
    view_ptr v = c_->view_by_box_id(id);
    return v ? v->directory() : std::wstring();
  }, "layout page");
}

TEST_F(OutsideDocuments, ABackupImportTakesOnlyFilesOfTheBoxesFoldersUnderTheirOwnNames) {
  Json::Value backup = c_->backups().build_document();
  craft(backup[desk::kContainerMember][desk::kFenceMember], backup[desk::kQuickMember]);
  const std::wstring file = files_ + L"\\crafted import.backup";
  ASSERT_TRUE(frame::save_json_file(file, backup, frame::backup_document_key()));

  ui_->import_choice = file;
  c_->send_message(desk::kMsgBackup, 0, 0);
  ASSERT_EQ(ui_->restarts, std::vector<std::wstring>{L"-fbackup"});
  Json::Value cache;
  ASSERT_TRUE(frame::load_json_file(c_->cache_folder() + L"\\desk.cache", cache, frame::cache_document_key()));
  std::map<std::wstring, std::string> stored;
  for (const Json::Value& v : cache[desk::kFenceMember]) items_of(v, stored);
  expect_taken(stored, "backup import");
  expect_shown_folders([&](std::uint32_t id) {
    std::wstring dir;
    if (Json::Value* box = box_in(cache[desk::kFenceMember], id)) frame::json_to_wstring((*box)["category"]["directory"], dir);
    return dir;
  }, "backup import");
}

// Another program's sent 3087 reaches the container inside that program's send (the desk window passes it on
// there and then). The import it starts hands the quick box its part by the program's own marked send, which the
// quick box takes all the same: it holds the imported part and saves nothing of its own over it.
std::function<void()> g_relayed;
// Like the desk window, a window of the program that takes the request from outside.
const win::outside_row kRelayed[] = {{WM_APP, WM_APP, win::from::sent}};
const win::table_judge g_relay_judge{kRelayed};
LRESULT CALLBACK relay_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const win::outside_guard outside(h, m, w, l, g_relay_judge);
  if (outside.refused()) return 0;
  if (m == WM_APP && g_relayed) {
    g_relayed();
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

TEST_F(Layouts, AnImportAnotherProgramSendsGivesTheQuickBoxItsPart) {
  auto c = start_rich();
  quick_.content = desk_test::quick_part(files_);
  const std::wstring file = files_ + L"\\sent import.backup";
  ui_->export_choice = file;
  c->send_message(desk::kMsgBackup, 0, 1);
  ASSERT_TRUE(ui_->told.empty());
  quick_.calls.clear();

  ui_->import_choice = file;
  g_relayed = [&] { c->send_message(desk::kMsgBackup, 0, 0); };
  HWND relay = test_support::make_plain_window(L"layout_test_relay", relay_proc);
  ASSERT_NE(relay, nullptr);
  ASSERT_TRUE(win::guard_posts(relay, &g_relay_judge));
  EXPECT_TRUE(test_support::run_on_another_thread([&] { ::SendMessageW(relay, WM_APP, 0, 0); }));
  g_relayed = nullptr;
  win::unguard_posts(relay);
  ::DestroyWindow(relay);
  ASSERT_EQ(ui_->restarts, std::vector<std::wstring>{L"-fbackup"});
  // Its part for the safety copy asked, then the imported part handed over: both the program's own sends, though
  // made inside another program's send.
  EXPECT_EQ(quick_.calls,
            (std::vector<std::pair<UINT, WPARAM>>{{desk::kMsgQuickSave, 0}, {desk::kMsgQuickLoad, 0}}));
  EXPECT_TRUE(quick_.received.isObject()) << "the quick box was not handed the imported part";
}

TEST_F(Layouts, ABadLayoutChangesNothing) {
  auto c = start_rich();
  const std::wstring name = save(*c);
  ASSERT_FALSE(name.empty());
  Json::Value good;
  ASSERT_TRUE(frame::load_json_file(layouts_->backup_path(name), good, frame::cache_document_key()));
  c->save_cache();
  std::string cache_before;
  ASSERT_TRUE(test_support::read_file(c->cache_folder() + L"\\desk.cache", cache_before));
  const auto before = boxes_of(*c);
  const std::size_t items_before = c->item_map().size();

  const std::wstring folder = files_ + L"\\bad";
  CreateDirectoryW(folder.c_str(), nullptr);
  const auto write = [&](const std::wstring& file, const Json::Value& doc, const char* key) {
    const std::wstring path = folder + L"\\" + file;
    EXPECT_TRUE(frame::save_json_file(path, doc, key));
    return path;
  };
  Json::Value no_array = good;
  no_array["fence"] = Json::Value(Json::objectValue);
  Json::Value bad_entry = good;
  bad_entry["fence"][0u]["folders"][0u]["category"]["category_type"] = 3;
  Json::Value device = good;
  device["fence"][0u]["folders"][0u]["category"]["apps"][0u]["file_path"] = "\\\\.\\PhysicalDrive0";
  std::vector<std::wstring> arguments = {
      L"20010101000000",                                                     // no such layout
      write(L"wrong key.backup", good, frame::backup_document_key()),      // not deciphered
      write(L"plain.backup", good, nullptr),                               // not enciphered
      write(L"array.backup", Json::Value(Json::arrayValue), frame::cache_document_key()),
      write(L"no array.backup", no_array, frame::cache_document_key()),
      write(L"bad entry.backup", bad_entry, frame::cache_document_key()),
      write(L"device.backup", device, frame::cache_document_key()),
  };
  // A bare name is a layout name: a good file of that name in the current folder is not taken.
  const std::wstring here = write(L"here.backup", good, frame::cache_document_key());
  SetCurrentDirectoryW(folder.c_str());
  arguments.push_back(L"here.backup");
  arguments.push_back(L".\\here.backup");
  for (const std::wstring& a : arguments) {
    EXPECT_EQ(apply(*c, a), frame::kLayoutRefused) << "the layout page is told: " << std::string(a.begin(), a.end());
    EXPECT_EQ(boxes_of(*c), before) << std::string(a.begin(), a.end());
    EXPECT_EQ(c->item_map().size(), items_before);
  }
  // The chosen layout folder away: the page is told so.
  const std::wstring chosen = layouts_->path();
  ASSERT_TRUE(MoveFileW(chosen.c_str(), (chosen + L" (away)").c_str()));
  EXPECT_EQ(apply(*c, name), frame::kLayoutApplyFolderAway);
  ASSERT_TRUE(MoveFileW((chosen + L" (away)").c_str(), chosen.c_str()));
  EXPECT_EQ(boxes_of(*c), before);
  // No layout page to hear it (closed meanwhile): the desk tells the user itself.
  ui_->told.clear();
  c->send_message(desk::kMsgApplyLayout, 0, reinterpret_cast<LPARAM>(arguments[0].c_str()));
  settle(*c);
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupRefusedText});
  test_support::pump_pending();
  std::string cache_after;
  ASSERT_TRUE(test_support::read_file(c->cache_folder() + L"\\desk.cache", cache_after));
  EXPECT_EQ(cache_after, cache_before);
}

TEST_F(Layouts, TheBackupTimerSavesOneAutomaticLayoutPerRunAndNoneAfterTheUsersSave) {
  auto c = start_rich();
  const std::size_t before = layouts_->entries().size();
  c->send_message(WM_TIMER, desk::desk_container::kBackupTimer, 0);
  settle(*c);
  ASSERT_EQ(layouts_->entries().size(), before + 1);
  EXPECT_FALSE(layouts_->entries().back().manual);
  c->send_message(WM_TIMER, desk::desk_container::kBackupTimer, 0);
  settle(*c);
  EXPECT_EQ(layouts_->entries().size(), before + 1);
  // The user still saves.
  EXPECT_FALSE(save(*c).empty());
}

TEST_F(Layouts, NoAutomaticLayoutAfterTheUserSavedOne) {
  auto c = start_rich();
  ASSERT_FALSE(save(*c).empty());
  const std::size_t before = layouts_->entries().size();
  c->send_message(WM_TIMER, desk::desk_container::kBackupTimer, 0);
  settle(*c);
  EXPECT_EQ(layouts_->entries().size(), before);
}

TEST_F(Layouts, WithoutADeskCacheTheAutomaticLoadTakesTheNewestLayout) {
  std::map<std::uint32_t, box_state> saved;
  {
    auto c = start_rich();
    saved = boxes_of(*c);
    ASSERT_FALSE(save(*c).empty());
    rig_.stop();
  }
  layouts_->set_auto_load(1);
  // The layout folder may be on a share that does not answer: the start waits for it nowhere, and the layout's
  // boxes come when it answers.
  auto held = std::make_shared<desk_test::held_layout_folder>();
  container_rig fresh(test_support::make_scratch_subdir(L"fresh cache"));
  auto c = fresh.start_with([&](desk::container_env& env) { env.layout_folder_there = held->probe(held); });
  ASSERT_TRUE(test_support::wait_until([&] { return held->looks.load() == 1; }));
  EXPECT_NE(held->thread.load(), ::GetCurrentThreadId());
  EXPECT_FALSE(c->fitted_loaded_views()) << "the start waited for the layout folder";
  EXPECT_TRUE(c->desktop_views().empty());
  SetEvent(held->release.get());
  settle(*c);
  EXPECT_TRUE(c->fitted_loaded_views());
  const auto loaded = boxes_of(*c);
  EXPECT_EQ(loaded.size(), saved.size());
  for (const auto& [id, s] : saved) EXPECT_TRUE(loaded.count(id)) << id;
  fresh.stop();

  // A bad newest layout gives the default views and stays on disk.
  const std::wstring newest = layouts_->latest_backup();
  ASSERT_TRUE(frame::save_json_file(newest, Json::Value(Json::objectValue), frame::cache_document_key()));
  container_rig third(test_support::make_scratch_subdir(L"third cache"));
  auto d = third.start();
  settle(*d);
  EXPECT_FALSE(d->fitted_loaded_views());
  EXPECT_EQ(d->view_map().size(), 2u);
  EXPECT_TRUE(exists(newest));
}

// The automatic load's layout folder does not answer at a start without a desk cache: after its wait the start goes
// on with the default boxes (the desktop is never left empty), the user is told, and the layout that answers late is
// not applied over them.
TEST_F(Layouts, AStartWhoseAutomaticLayoutDoesNotAnswerGoesOnWithTheDefaultBoxes) {
  {
    auto c = start_rich();
    ASSERT_FALSE(save(*c).empty());
    rig_.stop();
  }
  layouts_->set_auto_load(1);
  auto held = std::make_shared<desk_test::held_layout_folder>();
  container_rig fresh(test_support::make_scratch_subdir(L"fresh cache"));
  auto c = fresh.start_with([&](desk::container_env& env) {
    env.layout_folder_there = held->probe(held);
    env.backup_ui = ui_;
  });
  ASSERT_TRUE(test_support::wait_until([&] { return held->looks.load() == 1; }));
  EXPECT_TRUE(c->desktop_views().empty());
  c->send_message(WM_TIMER, desk::desk_container::kLayoutWaitTimer, 0);  // the wait is over
  EXPECT_EQ(c->view_map().size(), 2u) << "no default boxes after the wait";
  EXPECT_FALSE(c->fitted_loaded_views());
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kLayoutFolderAwayText});
  SetEvent(held->release.get());
  settle(*c);
  EXPECT_FALSE(c->fitted_loaded_views()) << "the late layout was applied over the default boxes";
  EXPECT_EQ(c->view_map().size(), 2u);
}

// At a start the automatic layouts older than seven days go, files and entry, after the layout folder was looked
// at on a worker: the start waits for it nowhere, and while the folder is away they stay listed (their files are
// there when it comes back).
TEST_F(Layouts, TheStartPurgesOldAutomaticLayoutsOffTheDesktopsThreadAndNotWhileTheFolderIsAway) {
  const std::time_t now = std::time(nullptr);
  const std::wstring old_auto = frame::slayout::name_of_time(now - 8 * 86400);
  const std::wstring old_manual = frame::slayout::name_of_time(now - 8 * 86400 - 60);
  ASSERT_TRUE(layouts_->add(old_auto, old_auto, false));
  ASSERT_TRUE(layouts_->add(old_manual, old_manual, true));
  const auto files_of = [&](const std::wstring& name) {
    return std::vector<std::wstring>{layouts_->backup_path(name), layouts_->image_path(name),
                                     layouts_->thumb_path(name)};
  };
  ::CreateDirectoryW(layouts_->folder().c_str(), nullptr);
  for (const auto& name : {old_auto, old_manual}) {
    for (const auto& p : files_of(name)) ASSERT_TRUE(test_support::write_file(p, "x"));
  }
  const auto listed = [&](const std::wstring& name) {
    for (const auto& e : layouts_->entries()) {
      if (e.name == name) return true;
    }
    return false;
  };
  const auto any_file = [&](const std::wstring& name) {
    for (const auto& p : files_of(name)) {
      if (exists(p)) return true;
    }
    return false;
  };

  // The chosen folder away: nothing is purged.
  const std::wstring chosen = layouts_->path();
  const std::wstring away = chosen + L" (away)";
  ASSERT_TRUE(MoveFileW(chosen.c_str(), away.c_str()));
  layouts_->load();  // as the program's start does
  {
    container_rig first(test_support::make_scratch_subdir(L"away cache"));
    auto c = first.start();
    settle(*c);
    EXPECT_TRUE(listed(old_auto)) << "purged while the layout folder was away";
    first.stop();
  }
  ASSERT_TRUE(MoveFileW(away.c_str(), chosen.c_str()));
  EXPECT_TRUE(any_file(old_auto));

  // Back, but slow to answer: the start goes on, and the old automatic layout goes when the folder answers.
  layouts_->load();
  auto held = std::make_shared<desk_test::held_layout_folder>();
  container_rig second(test_support::make_scratch_subdir(L"held cache"));
  auto c = second.start_with([&](desk::container_env& env) { env.layout_folder_there = held->probe(held); });
  ASSERT_TRUE(test_support::wait_until([&] { return held->looks.load() == 1; }));
  EXPECT_NE(held->thread.load(), ::GetCurrentThreadId());
  EXPECT_TRUE(listed(old_auto));
  SetEvent(held->release.get());
  settle(*c);
  EXPECT_FALSE(listed(old_auto));
  EXPECT_FALSE(any_file(old_auto));
  EXPECT_TRUE(listed(old_manual));
  for (const auto& p : files_of(old_manual)) EXPECT_TRUE(exists(p)) << std::string(p.begin(), p.end());
  frame::slayout again;  // what the next start reads
  again.load();
  for (const auto& e : again.entries()) EXPECT_NE(e.name, old_auto);
  second.stop();
}

}  // namespace
