// Backups on the desktop container (3087): an export carries everything but the proxy password; an import takes
// the file over after the safety copy and restarts; the safety copy itself can be imported; hostile files
// change nothing; a layout file is applied without a restart; rules bound to directory boxes are unbound; the
// service switch is never acted on; the real file dialogs.
#include "desk/backup_keeper.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "desk/cache_files.h"
#include "desk/desk_container.h"
#include "desk/desk_document.h"
#include "desk/organizer.h"
#include "desk/private_messages.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/configure.h"
#include "frame/json_doc.h"
#include "frame/registry.h"
#include "frame/scategory.h"
#include "frame/scenter.h"
#include "frame/sgeneral.h"
#include "frame/sproxy.h"
#include "frame/stheme.h"
#include "frame/ui_start.h"
#include "items/box_menus.h"
#include "items/category_data.h"
#include "items/item_drag.h"
#include "testing/clipboard.h"
#include "testing/desk/desk_test_support.h"
#include "testing/frame/document_size_limit.h"
#include "testing/desk/layout_test_support.h"
#include "testing/desk/quick_box_test_support.h"
#include "testing/test_support.h"
#include "win/handle.h"
#include "win/strings.h"

namespace {

using desk::view_list;
using desk::view_ptr;
using desk_test::container_rig;

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = test_support::make_scratch_subdir(L"files");
    out_ = test_support::make_scratch_subdir(L"out");
    ui_ = std::make_shared<desk_test::recording_backup_ui>();
    frame::scenter::instance().layout()->set_path(test_support::make_scratch_subdir(L"layouts"));
  }
  void TearDown() override {
    if (rig_) rig_->stop();
    frame::sgeneral::set_hooks({});
  }
  std::shared_ptr<desk::desk_container> start() {
    rig_ = std::make_unique<container_rig>(test_support::make_scratch_subdir(L"cache"));
    auto c = rig_->start_with([this](desk::container_env& env) { env.backup_ui = ui_; });
    boxes_ = desk_test::make_rich_arrangement(*c, files_);
    return c;
  }
  void export_to(desk::desk_container& c, const std::wstring& path) {
    ui_->export_choice = path;
    c.send_message(desk::kMsgBackup, 0, 1);
  }
  void import_from(desk::desk_container& c, const std::wstring& path) {
    ui_->import_choice = path;
    c.send_message(desk::kMsgBackup, 0, 0);
  }
  static std::string bytes_of(const std::wstring& path) {
    std::string b;
    test_support::read_file(path, b);
    return b;
  }
  static bool exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
  // A backup of the current state with one item that lies far from the desktop (left out at the import, which
  // tells so before the restart); answers the file.
  std::wstring backup_with_an_item_left_out(desk::desk_container& c, const std::wstring& name) {
    Json::Value doc = c.backups().build_document();
    Json::Value item(Json::objectValue);
    item["file_path"] = "C:\\nowhere near the desktop\\plan.txt";
    doc["container"]["fence"][0u]["category"]["apps"].append(item);
    const std::wstring file = out_ + L"\\" + name;
    EXPECT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    return file;
  }

  std::wstring files_;
  std::wstring out_;
  std::shared_ptr<desk_test::recording_backup_ui> ui_;
  std::unique_ptr<container_rig> rig_;
  desk_test::rich_boxes boxes_;
};

TEST_F(Backups, AnImportTakesTheExportOverAfterTheSafetyCopyAndRestarts) {
  auto c = start();
  frame::sproxy proxy;
  proxy.set_username(L"me");
  ASSERT_TRUE(proxy.set_password(L"s3cret"));
  frame::stheme theme;
  theme.set_show_border(true);
  const std::wstring file = out_ + L"\\mine.backup";
  export_to(*c, file);
  ASSERT_TRUE(ui_->told.empty());
  Json::Value exported;
  ASSERT_TRUE(frame::load_json_file(file, exported, frame::backup_document_key()));
  EXPECT_TRUE(desk::check_backup_document(exported));
  EXPECT_EQ(exported["setting"]["proxy"]["username"].asString(), "me");
  EXPECT_FALSE(exported["setting"]["proxy"].isMember("pwd"));
  EXPECT_EQ(bytes_of(file).find("s3cret"), std::string::npos);

  // Changed settings and boxes.
  theme.set_show_border(false);
  c->disband_view(boxes_.plain);
  Json::Value before = c->backups().build_document();

  import_from(*c, file);
  EXPECT_TRUE(ui_->told.empty());
  EXPECT_EQ(ui_->restarts, std::vector<std::wstring>{L"-fbackup"});
  EXPECT_TRUE(theme.show_border());
  Json::Value cache;
  ASSERT_TRUE(frame::load_json_file(c->cache_folder() + L"\\desk.cache", cache, frame::cache_document_key()));
  EXPECT_EQ(desk_test::json_text(cache), desk_test::json_text(desk_test::without_names(exported["container"])));
  Json::Value safety;
  ASSERT_TRUE(frame::load_json_file(c->backups().safety_copy_path(), safety, frame::backup_document_key()));
  EXPECT_EQ(desk_test::json_text(safety["container"]), desk_test::json_text(before["container"]));
  // Nothing saves over what the new copy is to read.
  EXPECT_FALSE(c->save_cache());

  // The safety copy itself is imported as it is.
  const std::string safety_bytes = bytes_of(c->backups().safety_copy_path());
  import_from(*c, c->backups().safety_copy_path());
  EXPECT_EQ(ui_->restarts.size(), 2u);
  EXPECT_EQ(bytes_of(c->backups().safety_copy_path()), safety_bytes);
  ASSERT_TRUE(frame::load_json_file(c->cache_folder() + L"\\desk.cache", cache, frame::cache_document_key()));
  EXPECT_EQ(desk_test::json_text(cache), desk_test::json_text(desk_test::without_names(before["container"])));
}

TEST_F(Backups, AHostileFileChangesNothingAndIsTold) {
  auto c = start();
  Json::Value good = c->backups().build_document();
  c->save_cache();
  const std::string cache_before = bytes_of(c->cache_folder() + L"\\desk.cache");
  frame::stheme theme;
  const DWORD alpha = theme.box_alpha();
  const std::size_t boxes = c->view_map().size();

  std::vector<std::wstring> files;
  const auto write = [&](const wchar_t* name, const Json::Value& doc, const char* key) {
    files.push_back(out_ + L"\\" + name);
    EXPECT_TRUE(frame::save_json_file(files.back(), doc, key));
  };
  Json::Value d = good;
  d["configure"] = 5;
  d["setting"]["theme"]["box_alpha"] = static_cast<Json::UInt>(alpha + 1);
  write(L"configure.backup", d, frame::backup_document_key());
  d = good;
  d["setting"] = Json::Value(Json::arrayValue);
  write(L"setting.backup", d, frame::backup_document_key());
  d = good;
  d["container"]["fence"][0u]["folders"][0u]["category"]["directory"] = "\\\\?\\C:\\Windows";
  d["setting"]["theme"]["box_alpha"] = static_cast<Json::UInt>(alpha + 1);
  write(L"device.backup", d, frame::backup_document_key());
  d = good;
  d["container"] = "boxes";
  d["setting"]["theme"]["box_alpha"] = static_cast<Json::UInt>(alpha + 1);
  write(L"container.backup", d, frame::backup_document_key());
  Json::Value layout(Json::objectValue);
  layout["fence"] = 1;
  write(L"layout.backup", layout, frame::cache_document_key());
  files.push_back(out_ + L"\\text.backup");
  test_support::write_file(files.back(), "{\"setting\": {}}");

  for (const std::wstring& f : files) {
    ui_->told.clear();
    import_from(*c, f);
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupRefusedText}) << std::string(f.begin(), f.end());
  }
  EXPECT_TRUE(ui_->restarts.empty());
  EXPECT_FALSE(exists(c->backups().safety_copy_path()));
  EXPECT_EQ(theme.box_alpha(), alpha);
  EXPECT_EQ(c->view_map().size(), boxes);
  EXPECT_EQ(bytes_of(c->cache_folder() + L"\\desk.cache"), cache_before);
}

// A background picture on another computer would be opened whenever a box is drawn: a backup or layout that
// names one is refused with its own tip, before anything changed.
TEST_F(Backups, APictureOnAnotherComputerRefusesTheFileAndIsTold) {
  auto c = start();
  Json::Value good = c->backups().build_document();
  ASSERT_TRUE(desk::document_pictures_local(good));
  frame::stheme theme;
  const std::wstring picture = theme.bk_image();
  const DWORD alpha = theme.box_alpha();
  const struct {
    const wchar_t* name;
    const char* key;
    std::function<void(Json::Value&)> change;
  } cases[] = {
      {L"theme.backup", frame::backup_document_key(),
       [](Json::Value& d) { d["setting"]["theme"]["bkImage"] = "\\\\server\\share\\sky.png"; }},
      {L"box.backup", frame::backup_document_key(),
       [](Json::Value& d) { d["container"]["fence"][0u]["folders"][0u]["category"]["bkImage"] = "//server/share/sky.png"; }},
      {L"layout.backup", frame::cache_document_key(),
       [](Json::Value& d) {
         Json::Value layout(Json::objectValue);
         layout["fence"] = d["container"]["fence"];
         layout["fence"][0u]["folders"][0u]["category"]["bkImage"] = "\\\\server\\share\\sky.png";
         d = layout;
       }},
  };
  for (const auto& k : cases) {
    Json::Value d = good;
    d["setting"]["theme"]["box_alpha"] = static_cast<Json::UInt>(alpha + 1);
    k.change(d);
    const std::wstring file = out_ + L"\\" + k.name;
    ASSERT_TRUE(frame::save_json_file(file, d, k.key));
    ui_->told.clear();
    import_from(*c, file);
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupPictureRefusedText}) << win::to_utf8(k.name);
  }
  EXPECT_TRUE(ui_->restarts.empty());
  EXPECT_FALSE(exists(c->backups().safety_copy_path()));
  EXPECT_EQ(theme.box_alpha(), alpha);
  EXPECT_EQ(theme.bk_image(), picture);
}

TEST_F(Backups, ALayoutFileIsAppliedWithoutARestart) {
  auto c = start();
  Json::Value layout(Json::objectValue);
  ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), layout["fence"]));
  const std::uint32_t plain = boxes_.plain->box_id();
  const std::wstring file = out_ + L"\\layout.backup";
  ASSERT_TRUE(frame::save_json_file(file, layout, frame::cache_document_key()));
  c->disband_view(boxes_.plain);
  ASSERT_FALSE(c->view_by_box_id(plain));

  ASSERT_FALSE(c->has_timer(desk::desk_container::kBackupTimer));
  import_from(*c, file);
  EXPECT_TRUE(ui_->restarts.empty());
  EXPECT_TRUE(ui_->told.empty());
  EXPECT_TRUE(c->view_by_box_id(plain));
  // Applied by an import: the relayout arms the automatic backup again.
  EXPECT_TRUE(c->has_timer(desk::desk_container::kBackupTimer));
  EXPECT_TRUE(exists(c->backups().safety_copy_path()));
}

TEST_F(Backups, RulesBoundToTabsOfDirectoryBoxesAreUnbound) {
  auto c = start();
  view_list tabs;
  boxes_.folder_box->child_views(tabs);
  ASSERT_EQ(tabs.size(), 1u);
  const int tab = static_cast<int>(tabs[0]->box_id());
  auto rules = frame::scenter::instance().category();
  if (rules->rules().empty()) rules->reset_defaults();
  ASSERT_GE(rules->rules().size(), 2u);
  const int first = rules->rules().front().id;
  const int second = std::next(rules->rules().begin())->id;

  // In a backup: the rule of the file is bound again to its own category.
  rules->set_arrange_id(first, tab);
  const std::wstring file = out_ + L"\\bound.backup";
  export_to(*c, file);
  rules->set_arrange_id(first, first);
  import_from(*c, file);
  ASSERT_EQ(ui_->restarts.size(), 1u);
  for (const auto& r : rules->rules()) EXPECT_NE(r.arrangeid, tab) << r.id;

  // A layout file chosen in the import: the current rules.
  Json::Value layout(Json::objectValue);
  ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), layout["fence"]));
  const std::wstring layout_file = out_ + L"\\layout.backup";
  ASSERT_TRUE(frame::save_json_file(layout_file, layout, frame::cache_document_key()));
  rules->set_arrange_id(second, tab);
  import_from(*c, layout_file);
  for (const auto& r : rules->rules()) EXPECT_NE(r.arrangeid, tab) << r.id;
}

// A category rule whose title is only spaces would be applied first and shown nowhere: it is left out of the
// registry's rules at the start and of a file's at an import, and the user is told each time.
TEST_F(Backups, ARuleWithNoTitleIsLeftOutAndToldAtTheStartAndAtAnImport) {
  auto rules = frame::scenter::instance().category();
  rules->reset_defaults();
  rules->save();
  const std::wstring blank = rules->key_path() + L"\\00000099";
  for (const auto& [name, text] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
           {L"exts", L"*"}, {L"keywords", L"*"}, {L"title", L" \t "}, {L"tag", L""}}) {
    ASSERT_TRUE(frame::reg_write_string(HKEY_CURRENT_USER, blank, name, text));
  }
  for (const auto& [name, value] : std::vector<std::pair<const wchar_t*, DWORD>>{
           {L"id", 1200}, {L"arrangeid", 1200}, {L"open", 1}}) {
    ASSERT_TRUE(frame::reg_write_dword(HKEY_CURRENT_USER, blank, name, value));
  }
  rules->load();  // as the program's start does
  auto c = start();
  c->send_message(WM_TIMER, desk::desk_container::kVersionTimer, 0);  // the desktop is up
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kRulesLeftOutText});
  for (const auto& r : rules->rules()) EXPECT_NE(r.id, 1200);

  // A backup whose rules hold one with a title of spaces.
  const std::wstring file = out_ + L"\\rules.backup";
  export_to(*c, file);
  Json::Value doc;
  ASSERT_TRUE(frame::load_json_file(file, doc, frame::backup_document_key()));
  Json::Value& list = doc["setting"]["category"];
  ASSERT_TRUE(list.isArray() && !list.empty());
  Json::Value spaces = list[0];
  spaces["id"] = 1300;
  spaces["arrangeid"] = 1300;
  spaces["title"] = "\xE3\x80\x80 ";  // a CJK space and a space
  list.append(spaces);
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  ui_->told.clear();
  import_from(*c, file);
  ASSERT_EQ(ui_->restarts.size(), 1u);
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kRulesLeftOutText});
  for (const auto& r : rules->rules()) EXPECT_NE(r.id, 1300);
}

// The safety copy comes first: when it cannot be written, neither a backup nor a layout file is taken, and the
// user is told that the import stopped.
TEST_F(Backups, AnImportWhoseSafetyCopyCannotBeWrittenTakesNothingAndIsTold) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "a backup file" : "a layout file");
    ui_->told.clear();
    auto c = start();
    const std::uint32_t plain = boxes_.plain->box_id();
    frame::stheme theme;
    theme.set_show_border(true);
    const std::wstring file = out_ + (backup ? L"\\taken.backup" : L"\\layout.backup");
    if (backup) {
      Json::Value doc = c->backups().build_document();
      doc["container"]["fence"] = Json::Value(Json::arrayValue);
      ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    } else {
      Json::Value layout(Json::objectValue);
      layout["fence"] = Json::Value(Json::arrayValue);
      ASSERT_TRUE(frame::save_json_file(file, layout, frame::cache_document_key()));
    }
    theme.set_show_border(false);
    ASSERT_TRUE(c->save_cache());
    const std::string cache_before = bytes_of(c->cache_folder() + L"\\desk.cache");
    // A folder stands where the safety copy would be written.
    ASSERT_TRUE(CreateDirectoryW(c->backups().safety_copy_path().c_str(), nullptr));
    import_from(*c, file);
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kSafetyCopyFailedText});
    EXPECT_TRUE(ui_->restarts.empty());
    EXPECT_FALSE(theme.show_border());
    EXPECT_TRUE(c->view_by_box_id(plain));
    EXPECT_EQ(bytes_of(c->cache_folder() + L"\\desk.cache"), cache_before);
    rig_->stop();
  }
}

// An imported desktop keeps the places it brings: this machine's remembered places for its monitors belong to
// other boxes that had the same ids. The desktop is exported while one monitor is plugged in, the import comes
// when both are, for which places of that box are remembered.
TEST_F(Backups, AnImportedDesktopKeepsItsOwnPlacesInTheFirstRelayout) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "a backup restarts" : "a layout file is applied");
    auto c = start();
    ASSERT_EQ(c->desktop_views().size(), 2u);
    view_ptr far_box = c->create_view(L"Far", 0, RECT{100, 100, 370, 420}, c->desktop_views()[1]->element_id(),
                                      category_data::type_category, L"", nullptr);
    ASSERT_TRUE(far_box);
    const std::uint32_t far_id = far_box->box_id();
    const auto place = [&](desk::desk_container& on, int& parent) {
      view_ptr v = on.view_by_box_id(far_id);
      RECT r{};
      if (!v) return r;
      v->element().get_window_rect(r, true);
      parent = v->element().get_parent_id();
      return r;
    };
    rig_->monitors().list.pop_back();
    c->send_message(desk::kMsgDisplayChange, 0, 0);
    int parent = 0;
    const RECT exported_at = place(*c, parent);
    ASSERT_EQ(parent, c->desktop_views()[0]->element_id());
    const std::wstring file = out_ + (backup ? L"\\one.backup" : L"\\one-layout.backup");
    if (backup) {
      export_to(*c, file);
    } else {
      Json::Value layout(Json::objectValue);
      ASSERT_TRUE(desk::fence_to_json(c->desktop_views(), layout["fence"]));
      ASSERT_TRUE(frame::save_json_file(file, layout, frame::cache_document_key()));
    }
    rig_->monitors().list = desk_test::two_monitors();
    c->send_message(desk::kMsgDisplayChange, 0, 0);  // the remembered places of both monitors come back
    place(*c, parent);
    ASSERT_EQ(parent, c->desktop_views()[1]->element_id());
    ASSERT_TRUE(c->save_cache());

    import_from(*c, file);
    if (backup) {
      ASSERT_EQ(ui_->restarts.size(), 1u);
      rig_->stop();
      c = rig_->start_with([this](desk::container_env& env) {
        env.backup_ui = ui_;
        env.start_reason = L"backup";
      });
    }
    ASSERT_EQ(c->desktop_views().size(), 2u);
    const RECT now = place(*c, parent);
    EXPECT_EQ(parent, c->desktop_views()[0]->element_id());
    EXPECT_TRUE(EqualRect(&now, &exported_at)) << now.left << "," << now.top << " not " << exported_at.left << ","
                                               << exported_at.top;
    rig_->stop();
    ui_->restarts.clear();
  }
}

// A quick box's part as its window writes it: the root with one directory box of `folder` and its leader tab.
Json::Value quick_part_of(const std::wstring& folder) {
  const auto view = [](std::uint32_t id, int type, const std::wstring& tag, const std::wstring& dir) {
    Json::Value v(Json::objectValue);
    auto c = category_data::create(L"Quick view", id, RECT{0, 0, 800, 500}, type, tag.c_str(), dir.c_str());
    if (c) c->to_json(v["category"]);
    v["folders"] = Json::Value(Json::arrayValue);
    return v;
  };
  Json::Value root = view(desk::kQuickBoxId, category_data::type_multi, L"", L"");
  Json::Value box = view(0, category_data::type_folder, folder, folder);
  box["folders"].append(view(0, category_data::type_category, desk::Ibox_view::kLeaderTag, folder));
  root["folders"].append(box);
  return root;
}

// The quick box is off (its window does not exist, the default): a backup still brings its quick box to
// "quick.cache", and an export still carries the quick box that was stored.
TEST_F(Backups, TheQuickBoxsPartTravelsWhileTheQuickBoxIsOff) {
  auto c = start();
  ASSERT_FALSE(c->quick_hwnd());
  const std::wstring quick_cache = c->cache_folder() + L"\\quick.cache";
  const std::wstring stored_folder = test_support::make_scratch_subdir(L"stored drive");
  Json::Value stored(Json::objectValue);
  stored["mfolder"] = quick_part_of(stored_folder);
  ASSERT_TRUE(frame::save_json_file(quick_cache, stored, frame::cache_document_key()));
  const std::wstring file = out_ + L"\\quick off.backup";
  export_to(*c, file);
  Json::Value exported;
  ASSERT_TRUE(frame::load_json_file(file, exported, frame::backup_document_key()));
  EXPECT_EQ(desk_test::json_text(exported["mfolder"]), desk_test::json_text(stored["mfolder"]))
      << "the export carries the stored quick box";

  const std::wstring backup_folder = test_support::make_scratch_subdir(L"backup drive");
  exported["mfolder"] = quick_part_of(backup_folder);
  ASSERT_TRUE(frame::save_json_file(file, exported, frame::backup_document_key()));
  import_from(*c, file);
  ASSERT_EQ(ui_->restarts.size(), 1u);
  Json::Value written;
  ASSERT_TRUE(frame::load_json_file(quick_cache, written, frame::cache_document_key()));
  EXPECT_EQ(desk_test::json_text(written["mfolder"]["folders"][0u]["category"]["directory"]),
            desk_test::json_text(exported["mfolder"]["folders"][0u]["category"]["directory"]))
      << "the restored quick box is there for the next start";
}

// The boxes of a backup are written before anything else is taken: when "desk.cache" or "quick.cache" cannot be
// written, no setting is taken, the other cache stays as it was, there is no restart, and the user is told.
TEST_F(Backups, ABackupWhoseBoxesCannotBeWrittenTakesNothingAndIsTold) {
  struct Case {
    const wchar_t* blocked;
    bool large_quick;  // the earlier "quick.cache" is larger than any document the program reads
  } cases[] = {{L"desk.cache", false}, {L"quick.cache", false}, {L"desk.cache", true}};
  for (const Case& k : cases) {
    const wchar_t* blocked = k.blocked;
    SCOPED_TRACE(win::to_utf8(blocked) + (k.large_quick ? ", a large quick.cache" : ""));
    ui_->told.clear();
    auto c = start();
    frame::stheme theme;
    theme.set_show_border(true);
    Json::Value doc = c->backups().build_document();
    doc["mfolder"] = quick_part_of(test_support::make_scratch_subdir(L"taken drive"));
    const std::wstring file = out_ + L"\\blocked.backup";
    ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    theme.set_show_border(false);
    ASSERT_TRUE(c->save_cache());
    const std::wstring desk_cache = c->cache_folder() + L"\\desk.cache";
    const std::wstring quick_cache = c->cache_folder() + L"\\quick.cache";
    Json::Value earlier(Json::objectValue);
    earlier["mfolder"] = quick_part_of(test_support::make_scratch_subdir(L"earlier drive"));
    ASSERT_TRUE(frame::save_json_file(quick_cache, earlier, frame::cache_document_key()));
    if (k.large_quick) {
      win::unique_handle large(::CreateFileW(quick_cache.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      LARGE_INTEGER size{};
      size.QuadPart = (64ll << 20) + 1;
      ASSERT_TRUE(large && ::SetFilePointerEx(large.get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(large.get()));
    }
    // A folder stands where the blocked cache would be written.
    const std::wstring blocked_path = c->cache_folder() + L"\\" + blocked;
    ::DeleteFileW(blocked_path.c_str());
    ASSERT_TRUE(CreateDirectoryW(blocked_path.c_str(), nullptr));
    const std::string desk_before = bytes_of(desk_cache), quick_before = bytes_of(quick_cache);

    import_from(*c, file);
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupTakeFailedText});
    EXPECT_TRUE(ui_->restarts.empty());
    EXPECT_FALSE(theme.show_border()) << "no setting taken";
    EXPECT_EQ(bytes_of(desk_cache), desk_before);
    EXPECT_TRUE(bytes_of(quick_cache) == quick_before) << "quick.cache is not as it was";
    ::RemoveDirectoryW(blocked_path.c_str());
    rig_->stop();
  }
}

// What was left out of an import is told in the program's message box, and the restart waits until the user
// closed it (the restart ends this copy at once).
class restart_watching_ui : public desk_test::recording_backup_ui {
 public:
  bool box_open_at_restart = false;
  void tell_before_restart(HWND owner, const wchar_t* text_id) override {
    told.push_back(text_id);
    system_->tell_before_restart(owner, text_id);
  }
  void restart(const std::wstring& parameters) override {
    box_open_at_restart = message_box() != nullptr;
    recording_backup_ui::restart(parameters);
  }
  // This process's message box (another test's program may show one of its own meanwhile).
  static HWND message_box() {
    for (HWND h = FindWindowW(L"_cls_msgbox_", nullptr); h; h = FindWindowExW(nullptr, h, L"_cls_msgbox_", nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) return h;
    }
    return nullptr;
  }

 private:
  std::shared_ptr<desk::Ibackup_ui> system_ = desk::system_backup_ui();
};

TEST_F(Backups, TheLeftOutMessageIsSeenBeforeTheRestart) {
  ASSERT_TRUE(frame::init_ui(L"en-US"));  // the program's message box
  struct ui_end {
    ~ui_end() { frame::uninit_ui(); }
  } end_ui;
  auto watching = std::make_shared<restart_watching_ui>();
  ui_ = watching;
  auto c = start();
  const std::wstring file = backup_with_an_item_left_out(*c, L"left out.backup");
  std::atomic<bool> closed{false}, seen{false};
  // The user closes each message shown until the import returns (one more than expected fails below, not here).
  std::thread user([&] {
    for (int i = 0; i < 1200 && !closed; ++i) {
      if (HWND box = restart_watching_ui::message_box(); box && IsWindowVisible(box)) {
        seen = true;
        PostMessageW(box, WM_CLOSE, 0, 0);
      }
      Sleep(50);
    }
  });
  import_from(*c, file);
  closed = true;
  user.join();
  EXPECT_TRUE(seen) << "the message box was shown";
  EXPECT_EQ(watching->told, std::vector<std::wstring>{desk::kItemsLeftOutText});
  ASSERT_EQ(watching->restarts.size(), 1u);
  EXPECT_FALSE(watching->box_open_at_restart) << "the restart came while the message was still showing";
}

TEST_F(Backups, TheServiceSwitchOfAFileIsNeverActedOn) {
  int service_commands = 0;
  frame::general_hooks hooks;
  hooks.service_installed = [] { return false; };
  hooks.run_service_command = [&](bool, HANDLE*) {
    ++service_commands;
    return true;
  };
  frame::sgeneral::set_hooks(hooks);
  auto c = start();
  Json::Value doc = c->backups().build_document();
  doc["setting"]["general"]["schedule"] = true;
  const std::wstring file = out_ + L"\\schedule.backup";
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  import_from(*c, file);
  EXPECT_EQ(ui_->restarts.size(), 1u);
  EXPECT_EQ(service_commands, 0);
}

// A file from elsewhere with more boxes or items than any desktop holds is refused whole, through the import
// dialog's road, and told: every box would be a window made on the desktop's thread, at every start again.
TEST_F(Backups, AFileWithMoreBoxesOrItemsThanADesktopHoldsIsRefusedAndTold) {
  auto c = start();
  const struct {
    const char* name;
    std::size_t boxes;
    std::size_t items;
  } cases[] = {
      {"boxes", desk::kMaxDocumentBoxes, 0},
      {"items", 0, desk::kMaxDocumentItems + 1},
  };
  for (const auto& r : cases) {
    ui_->told.clear();
    Json::Value doc = c->backups().build_document();
    Json::Value& top = doc[desk::kContainerMember][desk::kFenceMember][0];
    for (std::size_t i = 0; i < r.boxes; ++i) {
      Json::Value box(Json::objectValue);
      box["category"][category_data::kKeyCategoryType] = category_data::type_category;
      box["category"][category_data::kKeyId] = static_cast<Json::UInt>(68000000 + i);
      top["folders"].append(box);
    }
    Json::Value& apps = top["category"]["apps"];
    for (std::size_t i = 0; i < r.items; ++i) apps.append(Json::Value(Json::objectValue));
    const std::wstring file = out_ + L"\\many.backup";
    ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key())) << r.name;
    import_from(*c, file);
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kTooManyText}) << r.name;
    EXPECT_TRUE(ui_->restarts.empty()) << r.name;
  }
}

// A hot key of the file that every program needs (alone or with Shift, other than F1-F24) is not taken: the key
// the user had stays, the other keys are taken, and the user is told.
TEST_F(Backups, AnImportedHotKeyEveryProgramNeedsIsLeftOutAndTold) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f2 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F2;
  const int shift_f7 = HOTKEYF_SHIFT << 8 | VK_F7;
  config.set_peek_hotkey(ctrl_alt_f2);
  config.set_organize_hotkey(0);
  config.set_quick_hotkey(0);
  auto c = start();
  Json::Value doc = c->backups().build_document();
  doc["configure"]["peekHotkey"] = VK_DELETE;
  doc["configure"]["quickHotkey"] = HOTKEYF_SHIFT << 8 | VK_ESCAPE;
  doc["configure"]["organizeHotkey"] = shift_f7;
  const std::wstring file = out_ + L"\\keys.backup";
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  import_from(*c, file);
  EXPECT_EQ(ui_->restarts.size(), 1u);
  EXPECT_EQ(config.peek_hotkey(), ctrl_alt_f2);
  EXPECT_EQ(config.quick_hotkey(), 0);
  EXPECT_EQ(config.organize_hotkey(), shift_f7);
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kHotkeysLeftOutText});
  config.set_peek_hotkey(0);
  config.set_organize_hotkey(0);
}

// A box of a document from elsewhere, as the program writes one: its record and its tabs.
Json::Value box_json(int type, const std::wstring& tag, const std::wstring& directory,
                     std::initializer_list<Json::Value> tabs = {}) {
  Json::Value v(Json::objectValue);
  auto c = category_data::create(L"From elsewhere", 0, RECT{10, 10, 280, 330}, type, tag.c_str(), directory.c_str());
  if (c) c->to_json(v["category"]);
  v["folders"] = Json::Value(Json::arrayValue);
  for (const Json::Value& t : tabs) v["folders"].append(t);
  return v;
}

Json::Value folder_box_json(const std::wstring& tag, const std::wstring& directory) {
  return box_json(category_data::type_folder, tag, directory,
                  {box_json(category_data::type_category, desk::Ibox_view::kLeaderTag, directory)});
}

// The folder each box of a container asks a drop target of when the user chooses "Paste" in its menu (empty for
// a shell object that is no folder of the file system); a box that refuses asks nothing.
std::vector<std::wstring> paste_folders(const std::map<std::uint32_t, view_ptr>& views) {
  std::vector<std::wstring> asked;
  set_drop_target_finder([&](LPCITEMIDLIST pidl) {
    wchar_t path[MAX_PATH] = {};
    if (!pidl || !::SHGetPathFromIDListW(pidl, path)) path[0] = 0;
    asked.push_back(path);
    return win::com_ptr<IDropTarget>();
  });
  for (const auto& [id, v] : std::map<std::uint32_t, view_ptr>(views)) {
    if (!v->is_desktop_view()) v->element().send_message(WM_COMMAND, kCmdPaste, 0);
  }
  set_drop_target_finder(nullptr);
  return asked;
}

// An export into a folder the user chose writes its temporary file under a name nobody uses: the user's own
// "<file>.tmp" there is neither written over nor removed, whether the export is written or fails.
TEST_F(Backups, AnExportLeavesTheUsersFileOfTheTemporaryNameAlone) {
  auto c = start();
  const std::wstring file = out_ + L"\\mine.backup";
  const std::wstring users = file + L".tmp";
  ASSERT_TRUE(test_support::write_file(users, "the user's own"));
  export_to(*c, file);
  EXPECT_TRUE(ui_->told.empty());
  Json::Value exported;
  EXPECT_TRUE(frame::load_json_file(file, exported, frame::backup_document_key()));
  EXPECT_EQ(bytes_of(users), "the user's own");
  // A folder stands where the backup would go: the export fails and is told.
  const std::wstring blocked = out_ + L"\\blocked.backup";
  ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(blocked + L".tmp", "theirs too"));
  export_to(*c, blocked);
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupWriteFailedText});
  EXPECT_EQ(bytes_of(blocked + L".tmp"), "theirs too");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((out_ + L"\\*.tmp").c_str(), &found);
  int temporaries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do ++temporaries;
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(temporaries, 2) << "only the user's two";
}

// From the preparation of the restart on, no rule acts: a file that comes while the notes of the import are
// shown (their message loops run the desktop meanwhile) stays where it came; the rules of the file would place
// it on this run's boxes, or move it on disk.
class notes_ui : public desk_test::recording_backup_ui {
 public:
  std::function<void()> while_shown;
  void tell_before_restart(HWND, const wchar_t* text_id) override {
    told.push_back(text_id);
    if (while_shown) while_shown();
  }
};

TEST_F(Backups, NoRuleActsWhileTheNotesBeforeTheRestartShow) {
  auto notes = std::make_shared<notes_ui>();
  ui_ = notes;
  frame::scenter::instance().category()->load();  // the default rules, as the program's start-up has them
  frame::scenter::instance().general()->set_realtime_arrange(true);
  auto c = start();
  const std::wstring file = backup_with_an_item_left_out(*c, L"notes.backup");
  const std::wstring arrived = files_ + L"\\arrived.txt";  // a document by the rules
  std::uint32_t came_to = 0;
  notes->while_shown = [&] {
    ASSERT_TRUE(test_support::write_file(arrived, "x"));
    c->on_file_added(arrived);
    auto it = c->item_map().find(path_hash(arrived));
    if (it != c->item_map().end()) came_to = it->second->category_id();
  };
  import_from(*c, file);
  ASSERT_EQ(notes->restarts.size(), 1u);
  EXPECT_EQ(notes->told, std::vector<std::wstring>{desk::kItemsLeftOutText});
  EXPECT_EQ(came_to, c->primary_desktop_view()->box_id()) << "it stays where it came";
  EXPECT_FALSE(c->view_by_box_id(desk::organizer::kMultiBoxId)) << "no box is made by the rules";
  frame::scenter::instance().general()->set_realtime_arrange(false);
}

// A folder box of the file whose tag is not its folder is known by its folder: a file that comes to that folder
// arrives in its box, not on a desktop view (where the rules would take it for a desktop file).
TEST_F(Backups, AnImportedFolderBoxIsKnownByItsFolderWhateverTagTheFileGaveIt) {
  auto c = start();
  const std::wstring cache = c->cache_folder();
  const std::wstring documents = test_support::make_scratch_subdir(L"Documents");
  Json::Value doc = c->backups().build_document();
  doc[desk::kContainerMember][desk::kFenceMember][0u]["folders"].append(
      folder_box_json(L"C:\\somewhere else", documents + L"\\"));
  const std::wstring file = out_ + L"\\tagged.backup";
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  import_from(*c, file);
  ASSERT_EQ(ui_->restarts.size(), 1u);
  rig_->stop();
  rig_.reset();
  container_rig again(cache);
  auto taken = again.start();
  view_ptr box = taken->registry().directory_view(documents);
  ASSERT_TRUE(box);
  const std::wstring arrived = documents + L"\\arrived.txt";
  ASSERT_TRUE(test_support::write_file(arrived, "x"));
  taken->on_file_added(arrived);
  auto it = taken->item_map().find(path_hash(arrived));
  ASSERT_NE(it, taken->item_map().end());
  view_ptr holder = taken->view_by_box_id(it->second->category_id());
  ASSERT_TRUE(holder);
  EXPECT_FALSE(holder->is_desktop_view());
  EXPECT_EQ(holder->element().get_parent_id(), box->element_id()) << "its folder box's leader tab";
}

// A backup whose boxes name the Recycle Bin, the Startup folder and "Desktop\." (on the desktop and in the quick
// box) is taken so that a drop or paste on any of them lands only in the folder the box shows: a box that is no
// folder box shows the desktop, a folder box its folder in its normal form; a folder box of a shell object goes,
// and the user is told.
TEST_F(Backups, AnImportedBoxDropsOnlyIntoTheFolderItShows) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  const std::wstring recycle_bin = L"::{645FF040-5081-101B-9F08-00AA002F954E}";
  wchar_t startup[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, 0, startup)));
  const std::wstring desktop_dot = std::wstring(user_desktop_path()) + L"\\.";
  auto c = start();
  const std::wstring cache = c->cache_folder();
  Json::Value doc = c->backups().build_document();
  for (Json::Value& view : doc[desk::kContainerMember][desk::kFenceMember]) {
    view["folders"] = Json::Value(Json::arrayValue);
  }
  Json::Value& top = doc[desk::kContainerMember][desk::kFenceMember][0u]["folders"];
  top.append(folder_box_json(L"photos", recycle_bin));
  top.append(box_json(category_data::type_category, L"", startup));
  top.append(box_json(category_data::type_category, L"", recycle_bin));
  top.append(folder_box_json(desktop_dot, desktop_dot));
  Json::Value quick = box_json(category_data::type_multi, L"", L"");
  quick["category"]["id"] = desk::kQuickBoxId;
  quick["folders"].append(box_json(category_data::type_category, L"", recycle_bin));
  quick["folders"].append(box_json(category_data::type_category, L"", startup));
  quick["folders"].append(box_json(category_data::type_navigation, L"", startup));
  quick["folders"].append(folder_box_json(desktop_dot, desktop_dot));
  doc[desk::kQuickMember] = quick;
  const std::wstring file = out_ + L"\\elsewhere.backup";
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  import_from(*c, file);
  ASSERT_EQ(ui_->restarts.size(), 1u);
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kItemsLeftOutText}) << "the Recycle Bin's folder box";

  // The next start: the desktop and the quick box of the backup.
  rig_->stop();
  rig_.reset();
  container_rig again(cache);
  auto taken = again.start();
  desk_test::quick_box_window quick_box(cache);
  desk::SmartContainer* content = quick_box.content();
  ASSERT_TRUE(content);
  ASSERT_GE(content->view_map().size(), 6u);
  ASSERT_GE(taken->view_map().size(), 6u);

  const std::wstring pasted = files_ + L"\\pasted.txt";
  ASSERT_TRUE(test_support::write_file(pasted, "x"));
  ASSERT_TRUE(test_support::put_files_on_clipboard({pasted}, DROPEFFECT_COPY));
  for (const auto* views : {&taken->view_map(), &content->view_map()}) {
    for (const auto& [id, v] : *views) {
      EXPECT_NE(v->directory().rfind(L"::", 0), 0u) << "a box of a shell object: " << id;
    }
    const std::vector<std::wstring> asked = paste_folders(*views);
    EXPECT_GE(asked.size(), 3u);
    for (const std::wstring& folder : asked) {
      EXPECT_EQ(_wcsicmp(folder.c_str(), user_desktop_path()), 0) << win::to_utf8(folder);
    }
  }
  test_support::empty_clipboard();
}

// The keys every program uses for itself (copy, paste, cut, undo, select all, save, close, switch windows) are
// not taken from a file either, though they have Ctrl or Alt; with another modifier more they are taken.
TEST_F(Backups, AnImportedKeyEveryProgramUsesIsLeftOutAndTold) {
  const frame::configure& config = frame::configure::instance();
  const int ctrl_alt_f2 = (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | VK_F2;
  auto c = start();
  const struct {
    const char* name;
    int code;
  } refused[] = {
      {"Ctrl+C", HOTKEYF_CONTROL << 8 | 'C'}, {"Ctrl+V", HOTKEYF_CONTROL << 8 | 'V'},
      {"Ctrl+X", HOTKEYF_CONTROL << 8 | 'X'}, {"Ctrl+Z", HOTKEYF_CONTROL << 8 | 'Z'},
      {"Ctrl+A", HOTKEYF_CONTROL << 8 | 'A'}, {"Ctrl+S", HOTKEYF_CONTROL << 8 | 'S'},
      {"Alt+F4", HOTKEYF_ALT << 8 | VK_F4},   {"Alt+Tab", HOTKEYF_ALT << 8 | VK_TAB},
  };
  const std::wstring file = out_ + L"\\common keys.backup";
  for (const auto& r : refused) {
    ui_->told.clear();
    config.set_peek_hotkey(ctrl_alt_f2);
    Json::Value doc = c->backups().build_document();
    doc["configure"]["peekHotkey"] = r.code;
    ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    import_from(*c, file);
    EXPECT_EQ(config.peek_hotkey(), ctrl_alt_f2) << r.name;
    EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kHotkeysLeftOutText}) << r.name;
  }
  ui_->told.clear();
  const int ctrl_shift_c = (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8 | 'C';
  Json::Value doc = c->backups().build_document();
  doc["configure"]["peekHotkey"] = ctrl_shift_c;
  ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
  import_from(*c, file);
  EXPECT_EQ(config.peek_hotkey(), ctrl_shift_c);
  EXPECT_TRUE(ui_->told.empty());
  config.set_peek_hotkey(0);
}

// A background picture the file names on a local drive that this computer lacks is left out (the look is taken
// without it), and the user is told; a picture that is there is taken.
TEST_F(Backups, AnImportedPictureThatIsGoneIsLeftOutAndTold) {
  auto c = start();
  const std::wstring there = files_ + L"\\there.png";
  ASSERT_TRUE(test_support::write_file(there, "a picture"));
  const std::wstring gone = files_ + L"\\gone.png";
  struct Case {
    const char* what;
    std::wstring picture;
    bool told;
  } const cases[] = {{"gone", gone, true}, {"there", there, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Json::Value doc = c->backups().build_document();
    doc["setting"]["theme"]["bkImage"] = win::to_utf8(k.picture);
    const std::wstring file = out_ + L"\\picture.backup";
    ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    frame::scenter::instance().theme()->set_bk_image(L"");
    ui_->told.clear();
    import_from(*c, file);
    EXPECT_EQ(frame::scenter::instance().theme()->bk_image(), k.told ? L"" : k.picture);
    EXPECT_EQ(ui_->told, k.told ? std::vector<std::wstring>{desk::kPicturesGoneText} : std::vector<std::wstring>{});
  }
  frame::scenter::instance().theme()->set_bk_image(L"");
}

TEST_F(Backups, AnExportThatCannotBeWrittenIsTold) {
  auto c = start();
  // A file stands where the folder would be.
  ASSERT_TRUE(test_support::write_file(out_ + L"\\blocker", "x"));
  export_to(*c, out_ + L"\\blocker\\y.backup");
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupWriteFailedText});
  // One larger than an import takes back is not written, and says so: the file chosen stays as it was.
  ui_->told.clear();
  const std::wstring big = out_ + L"\\big.backup";
  ASSERT_TRUE(test_support::write_file(big, "before"));
  {
    frame_test::document_size_limit small(4096);
    export_to(*c, big);
  }
  EXPECT_EQ(ui_->told, std::vector<std::wstring>{desk::kBackupTooLargeText});
  EXPECT_EQ(bytes_of(big), "before");
}

TEST_F(Backups, AnExportIntoTheDataFolderARemovalDeletesIsWrittenAndTheUserWarned) {
  auto c = start();
  const std::wstring data = frame::appdata_path(frame::k_product_folder);
  ASSERT_FALSE(data.empty());
  ASSERT_TRUE(frame::create_folder_tree(data + L"\\cache"));
  struct Case {
    std::wstring path;
    bool warned;
  } cases[] = {
      {data + L"\\cache\\export-" + std::to_wstring(::GetCurrentProcessId()) + L".backup", true},
      {out_ + L"\\kept.backup", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.path));
    ui_->told.clear();
    export_to(*c, k.path);
    EXPECT_TRUE(exists(k.path));
    EXPECT_EQ(ui_->told, k.warned ? std::vector<std::wstring>{desk::kBackupInDataFolderText}
                                   : std::vector<std::wstring>{});
    if (k.warned) ::DeleteFileW(k.path.c_str());
  }
}

// A backup's proxy is taken whole: this computer's password never goes to the file's proxy, and the user is told
// whenever the proxy in use changes.
TEST_F(Backups, AnImportedProxyIsTakenWholeAndTold) {
  auto c = start();
  frame::sproxy proxy;
  const std::wstring file = out_ + L"\\proxy.backup";
  export_to(*c, file);
  Json::Value exported;
  ASSERT_TRUE(frame::load_json_file(file, exported, frame::backup_document_key()));
  struct proxy_case {
    const char* name;
    const char* file_proxy;  // the file's "proxy" group; null: none
    const wchar_t* server;   // what is in use afterwards
    const wchar_t* user;
    const wchar_t* password;
    bool told;
  };
  const proxy_case cases[] = {
      {"another server, no password", R"({"open": 1, "server": "far:3128", "username": "me"})", L"far:3128", L"me",
       L"", true},
      {"another server with its own", R"({"open": 1, "server": "far:3128", "username": "u", "pwd": "p"})",
       L"far:3128", L"u", L"p", true},
      {"the same proxy", R"({"open": 1, "server": "home:8080", "username": "me"})", L"home:8080", L"me", L"s3cret",
       false},
      {"none in the file", nullptr, L"home:8080", L"me", L"s3cret", false},
      {"a server that is no text", R"({"open": 1, "server": [1], "username": "x"})", L"home:8080", L"me", L"s3cret",
       false},
  };
  for (const proxy_case& k : cases) {
    proxy.set_enabled(1);
    proxy.set_server(L"home:8080");
    proxy.set_username(L"me");
    ASSERT_TRUE(proxy.set_password(L"s3cret"));
    Json::Value doc = exported;
    doc["setting"].removeMember("proxy");
    if (k.file_proxy) ASSERT_TRUE(frame::parse_json_text(k.file_proxy, doc["setting"]["proxy"]));
    ASSERT_TRUE(frame::save_json_file(file, doc, frame::backup_document_key()));
    ui_->told.clear();
    import_from(*c, file);
    EXPECT_EQ(proxy.server(), k.server) << k.name;
    EXPECT_EQ(proxy.username(), k.user) << k.name;
    EXPECT_EQ(proxy.password(), k.password) << k.name;
    EXPECT_EQ(ui_->told, k.told ? std::vector<std::wstring>{desk::kBackupProxyChangedText}
                                : std::vector<std::wstring>{})
        << k.name;
  }
}

// The system's file dialogs, driven as a user would: the path is typed into the open dialog.
class dialog_ui : public desk_test::recording_backup_ui {
 public:
  std::wstring choose_import_file(HWND owner) override { return system_->choose_import_file(owner); }
  std::wstring choose_export_file(HWND owner) override { return system_->choose_export_file(owner); }

 private:
  std::shared_ptr<desk::Ibackup_ui> system_ = desk::system_backup_ui();
};

// Types a path into the next "#32770" dialog of this process and confirms it; `folder`, when given, gets the folder
// the dialog showed.
void answer_dialog(const std::wstring& path, std::atomic<bool>& done, std::wstring* folder = nullptr) {
  for (int i = 0; i < 600 && !done; ++i) {
    HWND dialog = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) -> BOOL {
          wchar_t cls[16] = {};
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == GetCurrentProcessId() && GetClassNameW(w, cls, 16) && wcscmp(cls, L"#32770") == 0 &&
              IsWindowVisible(w)) {
            *reinterpret_cast<HWND*>(out) = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (dialog) {
      if (folder) {
        wchar_t shown[MAX_PATH] = {};
        if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(shown)) > 0) *folder = shown;
      }
      HWND edit = GetDlgItem(dialog, 0x47C);  // cmb13, the file name box
      HWND target = edit ? edit : FindWindowExW(dialog, nullptr, L"Edit", nullptr);
      if (HWND inner = FindWindowExW(target, nullptr, L"Edit", nullptr)) target = inner;
      SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      done = true;
      return;
    }
    Sleep(100);
  }
}

TEST_F(Backups, TheRealOpenDialogChoosesTheFile) {
  ui_ = std::make_shared<dialog_ui>();
  auto c = start();
  const std::wstring file = out_ + L"\\dialog.backup";
  ASSERT_TRUE(c->backups().export_to(file));
  std::atomic<bool> done{false};
  std::thread typist([&] { answer_dialog(file, done); });
  c->send_message(desk::kMsgBackup, 0, 0);
  done = true;
  typist.join();
  EXPECT_EQ(ui_->restarts, std::vector<std::wstring>{L"-fbackup"});
}

TEST_F(Backups, BothRealDialogsStartInTheUsersDocumentsWhereverTheLastOneWas) {
  ui_ = std::make_shared<dialog_ui>();
  auto c = start();
  wchar_t documents[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
  const std::wstring file = out_ + L"\\dialog.backup";
  // The import first (from a folder that is not Documents), then the export the user makes next.
  for (bool export_file : {false, true}) {
    SCOPED_TRACE(export_file ? "export" : "import");
    if (!export_file) {
      ASSERT_TRUE(c->backups().export_to(file));
    }
    std::atomic<bool> done{false};
    std::wstring shown;
    const std::wstring typed = export_file ? out_ + L"\\again.backup" : file;
    std::thread typist([&] { answer_dialog(typed, done, &shown); });
    c->send_message(desk::kMsgBackup, 0, export_file ? 1 : 0);
    done = true;
    typist.join();
    EXPECT_EQ(CompareStringOrdinal(shown.c_str(), -1, documents, -1, TRUE), CSTR_EQUAL)
        << testing::PrintToString(shown) << " " << testing::PrintToString(std::wstring(documents));
  }
  EXPECT_TRUE(exists(out_ + L"\\again.backup"));
}

}  // namespace
