#pragma once
// Test aids of the layouts and backups: a rich arrangement made by the container itself (a box of every kind,
// tabs, a navigation box holding a directory box, items), the quick box's part as its view writes it, and a
// recording stand-in for the backups' dialogs, message box and restart.
#include <windows.h>

#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "desk/backup_keeper.h"
#include "desk/desk_container.h"
#include "desk/desk_document.h"
#include "desk/folder_box.h"
#include "desk/private_messages.h"
#include "items/category_data.h"
#include "testing/test_support.h"
#include "win/handle.h"
#include "win/own_messages.h"

namespace desk_test {

// A window of the settings window's class that records the layout names it is told (3062, the program's marked
// send: wParam the token, the name) and the answers of the saves and applies the layout page asked for
// (kMsgLayoutSaveAnswer, kMsgLayoutApplyAnswer, the program's marked send: token, answer).
class setting_stand_in {
 public:
  setting_stand_in() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &setting_stand_in::proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"_cls_setting_";
    ::RegisterClassW(&wc);
    hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~setting_stand_in() { ::DestroyWindow(hwnd_); }
  setting_stand_in(const setting_stand_in&) = delete;
  setting_stand_in& operator=(const setting_stand_in&) = delete;
  std::vector<std::pair<WPARAM, std::wstring>> told;
  std::vector<std::pair<WPARAM, LRESULT>> answers;
  std::vector<std::pair<WPARAM, LRESULT>> applied;

 private:
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<setting_stand_in*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && m == desk::kMsgSaveLayout && frame::marked_pointer_allowed(l)) {
      self->told.emplace_back(w, reinterpret_cast<const wchar_t*>(l));
      return 0;
    }
    if (self && m == frame::kMsgLayoutSaveAnswer && win::is_own_message(h, m, w, l)) {
      self->answers.emplace_back(w, static_cast<LRESULT>(l));
      return 0;
    }
    if (self && m == frame::kMsgLayoutApplyAnswer && win::is_own_message(h, m, w, l)) {
      self->applied.emplace_back(w, static_cast<LRESULT>(l));
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  HWND hwnd_ = nullptr;
};

// A layout folder on a share that stops answering: the probe of container_env::layout_folder_there waits (at most
// 20 s) until released, then answers whether the folder is there. Shared with the worker, which may come back late.
struct held_layout_folder {
  win::unique_handle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<int> looks{0};  // looks begun
  std::atomic<int> back{0};   // looks answered
  std::atomic<DWORD> thread{0};

  static desk::layout_files::folder_there_fn probe(const std::shared_ptr<held_layout_folder>& held) {
    return [held](const std::wstring& folder) {
      held->thread = ::GetCurrentThreadId();
      ++held->looks;
      ::WaitForSingleObject(held->release.get(), 20000);
      ++held->back;
      const DWORD attributes = ::GetFileAttributesW(folder.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
  }
};

inline std::wstring rich_file(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder + L"\\" + name;
  test_support::write_file(path, "x");
  return path;
}

// Files a test makes in a desktop folder of the test prefix (where the program's own category boxes find their
// items), named for the test's process so that tests beside it never meet them, and deleted again at its end.
class desktop_files {
 public:
  desktop_files() = default;
  desktop_files(const desktop_files&) = delete;
  desktop_files& operator=(const desktop_files&) = delete;
  ~desktop_files() {
    for (const std::wstring& p : paths_) ::DeleteFileW(p.c_str());
  }
  // "<name> <process id><extension>" in `folder` (the user's desktop when null).
  std::wstring make(const std::wstring& name, const std::wstring& extension, const wchar_t* folder = nullptr) {
    const std::wstring path = std::wstring(folder ? folder : user_desktop_path()) + L"\\" + name + L" " +
                              std::to_wstring(::GetCurrentProcessId()) + extension;
    return keep(path);
  }
  // A file of exactly this name on the user's desktop: only for tests that hold the desktop lock (no test runs
  // beside them).
  std::wstring make_exact(const std::wstring& file_name) {
    return keep(std::wstring(user_desktop_path()) + L"\\" + file_name);
  }

 private:
  std::wstring keep(const std::wstring& path) {
    test_support::write_file(path, "x");
    paths_.push_back(path);
    return path;
  }
  std::vector<std::wstring> paths_;
};

// The boxes of a rich arrangement, by kind.
struct rich_boxes {
  desk::view_ptr plain;       // a category box with two items and a background picture
  desk::view_ptr multi;       // a multi box with two tabs
  desk::view_ptr navigation;  // a navigation box inside the multi box
  desk::view_ptr directory;   // a directory box inside the navigation box (with its leader tab)
  desk::view_ptr folder_box;  // a directory box on the desktop
  std::shared_ptr<desktop_files> desktop;  // the category boxes' items, on the user's desktop
};

// Boxes of every kind on the primary monitor's desktop view; the category boxes' items are files of the user's
// desktop (as the program's own boxes hold them), pictures and folders are in `files` (a scratch folder).
inline rich_boxes make_rich_arrangement(desk::desk_container& c, const std::wstring& files) {
  rich_boxes b;
  b.desktop = std::make_shared<desktop_files>();
  desk::view_ptr desktop = c.primary_desktop_view();
  if (!desktop) return b;
  const int d = desktop->element_id();
  // The background picture is a file that is there (a picture that is gone is left out of an import).
  test_support::write_file(files + L"\\paper.png", "a picture");
  b.plain = c.create_view(L"Documents", 0, RECT{40, 40, 320, 360}, d, category_data::type_category, L"", nullptr,
                          [&](category_data& cat) { cat.set_bk_image(files + L"\\paper.png"); });
  if (b.plain) {
    c.add_item_to_view(b.plain, app_data::create(b.desktop->make(L"rich report", L".txt")));
    c.add_item_to_view(b.plain, app_data::create(b.desktop->make(L"rich budget", L".xlsx")));
  }
  b.multi = c.create_view(L"Multi", 0, RECT{400, 40, 700, 400}, d, category_data::type_multi, L"", nullptr);
  if (b.multi) {
    desk::view_ptr tab1 = c.create_view(L"Pictures", 0, RECT{}, b.multi->element_id(), category_data::type_category,
                                        L"__catg_2_", nullptr);
    c.create_view(L"Music", 0, RECT{}, b.multi->element_id(), category_data::type_category, L"__catg_3_", nullptr);
    if (tab1) c.add_item_to_view(tab1, app_data::create(b.desktop->make(L"rich photo", L".jpg")));
    const std::wstring nav_folder = test_support::make_scratch_subdir(L"navigation");
    b.navigation = c.create_view(L"", 0, RECT{}, b.multi->element_id(), category_data::type_navigation,
                                 nav_folder, nav_folder.c_str());
    if (b.navigation) {
      const std::wstring dir_folder = test_support::make_scratch_subdir(L"inner");
      b.directory = c.create_view(L"", 0, RECT{}, b.navigation->element_id(), category_data::type_folder,
                                  dir_folder, dir_folder.c_str());
    }
  }
  const std::wstring mapped = test_support::make_scratch_subdir(L"mapped");
  b.folder_box =
      c.create_view(L"", 0, RECT{760, 40, 1040, 360}, d, category_data::type_folder, mapped, mapped.c_str());
  return b;
}

// Two JSON values written the same (a number read back from a file may change between signed and unsigned).
inline std::string json_text(const Json::Value& v) { return v.toStyledString(); }

// Boxes as a document from elsewhere is taken: the stored display names are left out (the file system names the
// items).
inline Json::Value without_names(Json::Value v) {
  if (v.isObject()) {
    if (v.isMember("file_path")) v.removeMember("name");
    for (const auto& m : v.getMemberNames()) v[m] = without_names(v[m]);
  } else if (v.isArray()) {
    for (auto& k : v) k = without_names(k);
  }
  return v;
}

// The quick box's part as its view writes it: a multi box with id 999 holding a folder box of `files` whose leader
// tab holds an item.
inline Json::Value quick_part(const std::wstring& files) {
  const auto view = [](const std::shared_ptr<category_data>& c) {
    Json::Value v(Json::objectValue);
    Json::Value record;
    if (c) c->to_json(record);
    v["category"] = record;
    v["folders"] = Json::Value(Json::arrayValue);
    return v;
  };
  Json::Value part = view(category_data::create(L"Quick", desk::kQuickBoxId, RECT{0, 0, 800, 500},
                                                category_data::type_multi, L"", L""));
  Json::Value box = view(category_data::create(L"Drives", 0, RECT{}, category_data::type_folder, files.c_str(),
                                               files.c_str()));
  auto leader = category_data::create(L"Drives", 0, RECT{}, category_data::type_category,
                                      desk::Ibox_view::kLeaderTag, files.c_str());
  if (leader) leader->add_app(app_data::create(rich_file(files, L"drive.lnk")));
  box["folders"].append(view(leader));
  part["folders"].append(box);
  return part;
}

// The backups' outside world, recorded: the paths the dialogs give, the texts told, the restarts asked for.
class recording_backup_ui : public desk::Ibackup_ui {
 public:
  std::wstring export_choice;
  std::wstring import_choice;
  std::vector<std::wstring> told;
  std::vector<std::wstring> restarts;

  std::wstring choose_export_file(HWND) override { return export_choice; }
  std::wstring choose_import_file(HWND) override { return import_choice; }
  void tell(HWND, const wchar_t* text_id) override { told.push_back(text_id); }
  void restart(const std::wstring& parameters) override { restarts.push_back(parameters); }
};

}  // namespace desk_test
