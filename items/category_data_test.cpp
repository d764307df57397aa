#include "items/category_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "win/com.h"
#include "win/strings.h"

namespace {

const RECT kRect{10, 20, 310, 420};

TEST(BoxIds, NewIdsSkipEveryIdSeenAndWrap) {
  // Ids read from a document are reserved.
  for (std::uint32_t id : {60000000u, 60000001u, 60000002u}) {
    Json::Value v;
    v[category_data::kKeyId] = id;
    category_data read;
    ASSERT_TRUE(read.from_json(v));
    EXPECT_EQ(read.id(), id);
  }
  auto a = category_data::create(L"a", 0, kRect, category_data::type_category, nullptr, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id(), 60000003u);
  // An id given explicitly is reserved too: new boxes go round it.
  auto fixed = category_data::create(L"fixed", 60000005, kRect, category_data::type_category, nullptr, nullptr);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->id(), 60000005u);
  EXPECT_TRUE(category_data::is_box_id_used(60000005));
  EXPECT_EQ(category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr)->id(), 60000004u);
  EXPECT_EQ(category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr)->id(), 60000006u);
  // Explicit ids outside the range of new ones (a desktop view's, the quick box's) are kept as given.
  EXPECT_EQ(category_data::create(nullptr, 999, kRect, 1, nullptr, nullptr)->id(), 999u);
  EXPECT_EQ(category_data::create(nullptr, category_data::kNoId, kRect, 1, nullptr, nullptr), nullptr);

  // At the end of the range: a used 69999999 is followed by 60000000 (taken) and the first free one after.
  category_data::reserve_box_id(69999999);
  category_data::set_next_box_id(69999999);
  EXPECT_EQ(category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr)->id(), 60000007u);
  // A free 69999999 is given, and the next new id starts again at the bottom.
  category_data::set_next_box_id(69999998);
  EXPECT_EQ(category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr)->id(), 69999998u);
  EXPECT_EQ(category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr)->id(), 60000008u);
}

TEST(CategoryData, CreateLowersTheTagAndKeepsDefaults) {
  auto box = category_data::create(L"Docs", 0, kRect, category_data::type_folder, L"MyTag\u00C4", L"C:\\Data");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->name(), L"Docs");
  EXPECT_EQ(box->category_tag(), L"mytag\u00C4");  // only A-Z are lowered
  EXPECT_EQ(box->directory(), L"C:\\Data");
  EXPECT_EQ(box->category_type(), category_data::type_folder);
  EXPECT_TRUE(box->expand());
  EXPECT_TRUE(box->sort_upper());
  EXPECT_EQ(box->factor(), 100u);
  EXPECT_EQ(box->sel_tab_id(), category_data::kNoId);
  box->set_category_tag(nullptr);
  EXPECT_EQ(box->category_tag(), L"mytag\u00C4");
  box->set_category_tag(L"ABC");
  EXPECT_EQ(box->category_tag(), L"abc");
  box->set_name(nullptr);
  EXPECT_EQ(box->name(), L"Docs");
  auto empty = category_data::create(nullptr, 0, kRect, 1, nullptr, nullptr);
  EXPECT_TRUE(empty->name().empty());
  EXPECT_TRUE(empty->category_tag().empty());
}

// A drive's box stored by an older version as "E:" (the current folder on E:) is the box of the drive's root, however
// the record gets its folder.
TEST(CategoryData, ADriveNamedWithoutItsRootIsItsRoot) {
  const struct {
    const wchar_t* given;
    const wchar_t* kept;
  } rows[] = {{L"E:", L"E:\\"}, {L"e:", L"e:\\"}, {L"E:\\", L"E:\\"}, {L"E:\\Data", L"E:\\Data"}, {L"1:", L"1:"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(win::to_utf8(r.given));
    EXPECT_EQ(category_data::create(L"Box", 0, kRect, category_data::type_category, nullptr, r.given)->directory(),
              r.kept);
    category_data set;
    set.set_directory(r.given);
    EXPECT_EQ(set.directory(), r.kept);
    Json::Value v;
    frame::wstring_to_json(r.given, v[category_data::kKeyDirectory]);
    category_data read;
    ASSERT_TRUE(read.from_json(v));
    EXPECT_EQ(read.directory(), r.kept);
  }
}

TEST(CategoryData, ReadingOnlyAnIdWritesEveryKeyWithItsDefault) {
  Json::Value in;
  in[category_data::kKeyId] = 5;
  category_data box;
  ASSERT_TRUE(box.from_json(in));
  Json::Value out;
  ASSERT_TRUE(box.to_json(out));
  EXPECT_EQ(out.size(), 46u);
  EXPECT_EQ(out["id"].asUInt(), 5u);
  EXPECT_EQ(out["expand"], Json::Value(true));
  EXPECT_EQ(out["sort_upper"], Json::Value(true));
  EXPECT_EQ(out["lock"], Json::Value(false));
  EXPECT_EQ(out["factor"].asUInt(), 100u);
  EXPECT_EQ(out["effectDegree"].asUInt(), 30u);
  EXPECT_EQ(out["effectType"].asUInt(), 0u);
  for (const char* key : {"sel_tab_id", "color", "border_color", "tabType", "titleType", "corner", "lnkArrow",
                          "onlyIcon", "showCaption"}) {
    EXPECT_TRUE(out[key].isUInt()) << key;
    EXPECT_EQ(out[key].asUInt(), 4294967295u) << key;
  }
  EXPECT_TRUE(out["apps"].isArray());
  EXPECT_EQ(out["apps"].size(), 0u);
  EXPECT_EQ(out["icon_size_cx"].asInt(), 0);  // stored as read ...
  // ... but a box without an icon size never hands out 0 (callers divide by it).
  EXPECT_EQ(box.icon_size().cx, category_data::kDefaultIconSize);
  EXPECT_EQ(box.icon_size().cy, category_data::kDefaultIconSize);
  EXPECT_TRUE(category_data::is_box_id_used(5));

  EXPECT_FALSE(box.from_json(Json::Value(3)));
}

TEST(CategoryData, IconSizeOfZeroOrLessFallsBack) {
  category_data box;
  struct row {
    LONG cx, cy, want_cx, want_cy;
  };
  const row rows[] = {{0, 0, 48, 48}, {32, 0, 48, 48}, {-16, 32, 48, 48}, {32, 32, 32, 32}, {96, 64, 96, 64}};
  for (const row& r : rows) {
    box.set_icon_size(SIZE{r.cx, r.cy});
    EXPECT_EQ(box.icon_size().cx, r.want_cx);
    EXPECT_EQ(box.icon_size().cy, r.want_cy);
  }
}

// Place, scale and icon sizes read from a document: a value outside what the program ever writes (a damaged
// or foreign file) takes the default, so no box is made at an absurd size, scale or place.
TEST(CategoryData, ImpossibleStoredValuesTakeTheirDefaults) {
  struct row {
    const char* what;
    const char* json;
    RECT rect;
    std::uint32_t factor;
    SIZE stored_icon;  // as written back (0 x 0: none stored)
    SIZE before_icon;
  };
  const row rows[] = {
      {"plausible", R"({"pos_left":-1920,"pos_top":10,"pos_right":-1650,"pos_bottom":330,"factor":150,
         "icon_size_cx":32,"icon_size_cy":32,"before_icon_size_cx":96,"before_icon_size_cy":96})",
       {-1920, 10, -1650, 330}, 150, {32, 32}, {96, 96}},
      {"limits", R"({"pos_left":-32767,"pos_top":0,"pos_right":32767,"pos_bottom":32767,"factor":500,
         "icon_size_cx":256,"icon_size_cy":16})",
       {-32767, 0, 32767, 32767}, 500, {256, 16}, {0, 0}},
      {"inverted rectangle", R"({"pos_left":300,"pos_top":10,"pos_right":20,"pos_bottom":330})", {0, 0, 0, 0}, 100,
       {0, 0}, {0, 0}},
      {"edge out of range", R"({"pos_left":0,"pos_top":0,"pos_right":40000,"pos_bottom":330})", {0, 0, 0, 0}, 100,
       {0, 0}, {0, 0}},
      {"huge negative edge", R"({"pos_left":-2147483648,"pos_top":0,"pos_right":10,"pos_bottom":10})",
       {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
      {"scale 0", R"({"factor":0})", {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
      {"scale below 100", R"({"factor":96})", {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
      {"scale above 500", R"({"factor":100000})", {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
      {"icon too big", R"({"icon_size_cx":4096,"icon_size_cy":4096})", {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
      {"icon too small", R"({"icon_size_cx":8,"icon_size_cy":8,"before_icon_size_cx":-5})", {0, 0, 0, 0}, 100,
       {0, 0}, {0, 0}},
      {"one icon side missing", R"({"icon_size_cx":32})", {0, 0, 0, 0}, 100, {0, 0}, {0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Json::Value v;
    ASSERT_TRUE(frame::parse_json_text(r.json, v));
    category_data box;
    ASSERT_TRUE(box.from_json(v));
    const RECT got = box.rect();
    EXPECT_TRUE(EqualRect(&got, &r.rect));
    EXPECT_EQ(box.factor(), r.factor);
    Json::Value out;
    ASSERT_TRUE(box.to_json(out));
    EXPECT_EQ(out[category_data::kKeyIconSizeCx].asInt(), r.stored_icon.cx);
    EXPECT_EQ(out[category_data::kKeyIconSizeCy].asInt(), r.stored_icon.cy);
    EXPECT_EQ(out[category_data::kKeyBeforeIconSizeCx].asInt(), r.before_icon.cx);
    EXPECT_EQ(out[category_data::kKeyBeforeIconSizeCy].asInt(), r.before_icon.cy);
  }
}

TEST(CategoryData, OnlyTheFourArrangementsAreTaken) {
  const struct {
    const char* json;
    std::uint32_t arrange;
  } rows[] = {{R"({"arrange_type":1})", 1}, {R"({"arrange_type":4})", 4}, {R"({"arrange_type":0})", 0},
              {R"({"arrange_type":5})", 0}, {R"({"arrange_type":4294967295})", 0}, {R"({"arrange_type":-2})", 0}};
  for (const auto& r : rows) {
    Json::Value v;
    ASSERT_TRUE(frame::parse_json_text(r.json, v));
    category_data box;
    ASSERT_TRUE(box.from_json(v));
    EXPECT_EQ(box.arrange_type(), r.arrange) << r.json;
  }
}

TEST(CategoryData, FullRoundTrip) {
  auto box = category_data::create(L"Box \u00e9", 0, kRect, 6, L"TAG", L"C:\\Folder");
  box->set_expand(false);
  box->set_arrange_type(3);
  box->set_sort_upper(false);
  box->sort(2);
  box->set_icon_size(SIZE{32, 32});
  box->set_before_icon_size(SIZE{96, 96});
  box->set_lock(true);
  box->set_sel_tab_id(60000009);
  box->set_list_view(true);
  box->set_factor(150);
  box->set_primary(true);
  box->set_color(0x80112233);
  box->set_border_color(1);
  box->set_tab_type(2);
  box->set_title_type(3);
  box->set_corner(4);
  box->set_lnk_arrow(0);
  box->set_effect_type(1);
  box->set_effect_degree(10);
  box->set_only_icon(1);
  box->set_show_caption(0);
  box->set_bk_image(L"C:\\img.png");
  box->set_tab_font({L"Tab", 9, 0xFEFEFEFE, 2});
  box->set_title_font({L"Title", 11, 0xFF000000, 0});
  box->set_item_font({L"Item \u4e2d", 10, 0x01020304, 2});
  Json::Value first;
  ASSERT_TRUE(box->to_json(first));
  EXPECT_EQ(first["category_type"].asInt(), 6);  // as created; read back as 4
  category_data back;
  ASSERT_TRUE(back.from_json(first));
  EXPECT_EQ(back.category_type(), category_data::type_multi);
  EXPECT_EQ(back.category_tag(), L"tag");
  EXPECT_EQ(back.sort_type(), 2);
  EXPECT_EQ(back.item_font().face, L"Item \u4e2d");
  EXPECT_EQ(back.rect().right, 310);
  Json::Value second;
  ASSERT_TRUE(back.to_json(second));
  first["category_type"] = 4;
  EXPECT_EQ(second, first);
}

Json::Value app_json(const std::wstring& path, int position) {
  Json::Value a;
  a[app_data::kKeyFilePath] = win::to_utf8(path);
  a[app_data::kKeyPosition] = position;
  a[app_data::kKeyCategoryId] = 77;
  return a;
}

TEST(CategoryData, ReadingItemsDropsDuplicatesOrdersAndTakesTheBoxId) {
  Json::Value v;
  v[category_data::kKeyId] = 60000100;
  Json::Value apps(Json::arrayValue);
  apps.append(app_json(L"C:\\d\\b.txt", 2));
  apps.append(app_json(L"C:\\d\\a.txt", -1));
  apps.append(app_json(L"C:\\D\\B.TXT", 0));  // same path in other case: dropped
  apps.append(app_json(L"C:\\d\\c.txt", 0));
  apps.append(Json::Value("not an object"));  // kept as an item without a path
  apps.append(Json::Value(Json::objectValue));  // a second one without a path: same hash 0, dropped
  v[category_data::kKeyApps] = apps;
  category_data box;
  ASSERT_TRUE(box.from_json(v));
  std::vector<std::wstring> paths;
  for (const auto& item : box.apps()) {
    paths.push_back(item->path());
    EXPECT_EQ(item->category_id(), 60000100u);
  }
  // By position, stable: a.txt and the path-less item (both -1) keep the order in which they were read.
  std::vector<std::wstring> expected{L"C:\\d\\a.txt", L"", L"C:\\d\\c.txt", L"C:\\d\\b.txt"};
  EXPECT_EQ(paths, expected);

  // A stored folder that cannot name one folder (a pattern) is not taken.
  Json::Value pattern;
  pattern[category_data::kKeyDirectory] = "C:\\Users\\*";
  category_data patterned;
  ASSERT_TRUE(patterned.from_json(pattern));
  EXPECT_TRUE(patterned.directory().empty());

  Json::Value not_array;
  not_array[category_data::kKeyApps] = "x";
  category_data none;
  ASSERT_TRUE(none.from_json(not_array));
  EXPECT_TRUE(none.apps().empty());
}

TEST(CategoryData, ItemListByIdentity) {
  auto box = category_data::create(L"b", 0, kRect, 1, nullptr, nullptr);
  auto one = app_data::create(L"C:\\x\\one.txt");
  auto same_path = app_data::create(L"C:\\x\\one.txt");
  EXPECT_FALSE(box->add_app(nullptr));
  EXPECT_TRUE(box->add_app(one));
  EXPECT_TRUE(box->add_app(one));  // already in: not twice
  EXPECT_EQ(box->apps().size(), 1u);
  EXPECT_EQ(one->category_id(), box->id());
  EXPECT_FALSE(box->remove_app(same_path));  // identity, not path
  EXPECT_TRUE(box->remove_app(one));
  EXPECT_FALSE(box->remove_app(one));
  box->add_app(one);
  box->set_directory(nullptr);
  EXPECT_TRUE(box->apps().empty());
}

// Items for the comparators: name, size, type name and time are set by the test.
struct sample {
  const wchar_t* file;  // null: a namespace object; ending in '\\': a folder
  const wchar_t* name;
  const char* content;
  const wchar_t* type;
  int day;  // last-write day in January 2020
};

class Sorting : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_scratch_subdir(L"sort");
    box_ = category_data::create(L"s", 0, kRect, 1, nullptr, nullptr);
    const sample samples[] = {
        {L"b10.txt", L"b10", "1234", L"Text", 3},  {L"b2.txt", L"b2", "12", L"Text", 2},
        {L"a.bmp", L"a", "123456", L"Bitmap", 1},   {L"sub\\", L"sub", nullptr, L"Folder", 4},
        {nullptr, L"Bin", nullptr, L"System", 0},   {L"z.txt", L"z", "12", L"Text", 2},
    };
    int position = 0;
    for (const sample& s : samples) {
      std::wstring path;
      if (!s.file) {
        path = L"::{645FF040-5081-101B-9F08-00AA002F954E}";
      } else {
        path = dir_ + L"\\" + s.file;
        if (path.back() == L'\\') {
          path.pop_back();
          CreateDirectoryW(path.c_str(), nullptr);
        } else {
          test_support::write_file(path, s.content);
        }
        SYSTEMTIME st{2020, 1, 0, static_cast<WORD>(s.day), 12, 0, 0, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
      }
      auto item = app_data::create(path);
      item->set_name(s.name);
      item->set_type_name(s.type);
      item->set_position(position++);
      box_->add_app(item);
    }
  }

  std::vector<std::wstring> names() {
    std::vector<std::wstring> out;
    for (const auto& item : box_->apps()) out.push_back(item->display_name());
    return out;
  }

  std::wstring dir_;
  std::shared_ptr<category_data> box_;
};

TEST_F(Sorting, TheFiveComparators) {
  struct row {
    int type;
    std::vector<std::wstring> ascending;
  };
  const row rows[] = {
      // Namespace objects, then folders, then logical name order (2 before 10).
      {1, {L"Bin", L"sub", L"a", L"b2", L"b10", L"z"}},
      // Namespace objects first; then by size (folders 0), equal sizes by name.
      {2, {L"Bin", L"sub", L"b2", L"z", L"b10", L"a"}},
      // Groups as for names, then type name, then name.
      {3, {L"Bin", L"sub", L"a", L"b2", L"b10", L"z"}},
      // Older first, equal times by name; the namespace object has the far-future time.
      {4, {L"a", L"b2", L"z", L"b10", L"sub", L"Bin"}},
      {5, {L"a", L"b2", L"z", L"b10", L"sub", L"Bin"}},
  };
  for (const row& r : rows) {
    box_->set_sort_upper(true);
    box_->sort(r.type);
    EXPECT_EQ(names(), r.ascending) << r.type;
    EXPECT_EQ(box_->sort_type(), r.type);
    // Descending reverses the whole list, groups included.
    box_->set_sort_upper(false);
    box_->sort(r.type);
    std::vector<std::wstring> descending(r.ascending.rbegin(), r.ascending.rend());
    EXPECT_EQ(names(), descending) << r.type;
  }
  // By slot: ascending position whatever the direction, and the stored sort type stays.
  box_->sort(0);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"b10", L"b2", L"a", L"sub", L"Bin", L"z"}));
  EXPECT_EQ(box_->sort_type(), 5);
}

// New items that come at the end of a sorted box (a burst of files) take the places a sort of the whole gives them;
// an item named as one already there comes after it, as it came after it.
TEST_F(Sorting, NewItemsAtTheEndOfASortedBoxTakeTheirPlaces) {
  box_->set_sort_upper(true);
  box_->sort(1);
  const std::shared_ptr<app_data> first_b2 = box_->apps()[3];
  ASSERT_EQ(std::wstring(first_b2->display_name()), L"b2");
  for (const wchar_t* name : {L"b3", L"b2", L"aa", L"0"}) {
    const std::wstring path = dir_ + L"\\new " + name + L".txt";
    test_support::write_file(path, "x");
    auto item = app_data::create(path);
    item->set_name(name);
    box_->add_app(item);
  }
  box_->sort(1);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"Bin", L"sub", L"0", L"a", L"aa", L"b2", L"b2", L"b3", L"b10", L"z"}));
  EXPECT_EQ(box_->apps()[5], first_b2);
}

// A folder a record names is read as the file system's folder it is, or not at all: the shell's own names, relative
// and device paths, and parts the system would read as other names are no folder.
TEST(FolderPaths, ANamedFolderInItsNormalFormOrNone) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;  // null: no folder
  } rows[] = {
      {L"C:\\Users\\me\\Desktop", L"C:\\Users\\me\\Desktop"},
      {L"C:\\Users\\me\\Desktop\\.", L"C:\\Users\\me\\Desktop"},
      {L"C:\\Users\\me\\Desktop\\", L"C:\\Users\\me\\Desktop"},
      {L"c:/Users//me/./Music/../Desktop/", L"c:\\Users\\me\\Desktop"},
      {L"C:\\", L"C:\\"},
      {L"C:\\..", nullptr},
      {L"\\\\server\\share\\photos\\..\\", L"\\\\server\\share"},
      {L"\\\\server\\share\\..", nullptr},
      {L"\\\\server", nullptr},
      {L"\\\\server\\\\share", nullptr},
      {L"::{645FF040-5081-101B-9F08-00AA002F954E}", nullptr},
      {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}", nullptr},
      {L"\\\\?\\C:\\Windows", nullptr},
      {L"\\\\.\\PhysicalDrive0", nullptr},
      {L"Desktop", nullptr},
      {L"C:Desktop", nullptr},
      {L"\\Users\\me", nullptr},
      {L"", nullptr},
      {L"C:\\a\\b:stream", nullptr},
      {L"C:\\a\\b*", nullptr},
      {L"C:\\Users\\me\\Desktop.", nullptr},
      {L"C:\\Users\\me\\Desktop \\x", nullptr},
  };
  for (const auto& r : rows) {
    std::wstring out = L"untouched";
    EXPECT_EQ(normal_folder_path(r.in, out), r.out != nullptr) << win::to_utf8(r.in);
    EXPECT_EQ(out, r.out ? r.out : L"") << win::to_utf8(r.in);
  }
  win::com_init com;
  EXPECT_TRUE(is_desktop_folder((std::wstring(user_desktop_path()) + L"\\.").c_str()));
  EXPECT_FALSE(is_desktop_folder(L"::{645FF040-5081-101B-9F08-00AA002F954E}"));
}

TEST(DesktopFolders, RecognisedWithSeparatorsAndInAnyCase) {
  win::com_init com;
  std::wstring desk = user_desktop_path();
  ASSERT_FALSE(desk.empty());
  EXPECT_NE(desk.back(), L'\\');
  std::wstring upper = desk;
  for (auto& c : upper) c = towupper(c);
  EXPECT_TRUE(is_desktop_folder(desk.c_str()));
  EXPECT_TRUE(is_desktop_folder((desk + L"\\").c_str()));
  EXPECT_TRUE(is_desktop_folder((upper + L"//").c_str()));
  EXPECT_FALSE(is_desktop_folder((desk + L"\\sub").c_str()));
  EXPECT_FALSE(is_desktop_folder(nullptr));
  EXPECT_FALSE(is_desktop_folder(L""));
  EXPECT_FALSE(is_desktop_folder(L"\\\\"));
  if (*common_desktop_path()) {
    EXPECT_TRUE(is_desktop_folder(common_desktop_path()));
  }

  struct row {
    const wchar_t* in;
    const wchar_t* out;
  };
  // A drive's root keeps its separator: "C:" alone is the current folder on C:.
  const row rows[] = {{L"C:\\a\\", L"C:\\a"}, {L"C:\\a\\/\\", L"C:\\a"}, {L"\\\\", L""},       {L"", L""},
                      {L"C:\\a", L"C:\\a"},   {L"C:\\", L"C:\\"},       {L"C:\\\\/", L"C:\\"}, {L"C:", L"C:"}};
  for (const row& r : rows) {
    std::wstring s = r.in;
    trim_path_separators(s);
    EXPECT_EQ(s, r.out);
  }

  // A box on the desktop folder maps to the shell's desktop root.
  auto box = category_data::create(L"d", 0, kRect, 3, nullptr, (desk + L"\\").c_str());
  ASSERT_NE(box->directory_pidl(), nullptr);
  EXPECT_EQ(box->directory_pidl()->mkid.cb, 0);
  EXPECT_NE(box->user_desktop_pidl(), nullptr);
  std::wstring dir = test_support::make_scratch_subdir(L"named");
  auto folder_box = category_data::create(L"f", 0, kRect, 2, nullptr, dir.c_str());
  ASSERT_NE(folder_box->directory_pidl(), nullptr);
  EXPECT_NE(folder_display_name(dir).find(L"named"), std::wstring::npos);
}

}  // namespace
