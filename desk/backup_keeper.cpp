#include "desk/backup_keeper.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "desk/cache_files.h"
#include "desk/view_registry.h"
#include "desk/desk_document.h"
#include "desk/layout_store.h"
#include "desk/private_messages.h"
#include "desk/smart_container.h"
#include "frame/app_paths.h"
#include "frame/atomic_file.h"
#include "frame/cmdline.h"
#include "frame/configure.h"
#include "frame/json_doc.h"
#include "frame/module.h"
#include "frame/msgbox.h"
#include "frame/scenter.h"
#include "frame/service_setup.h"
#include "frame/sproxy.h"
#include "items/category_data.h"
#include "win/wait_guard.h"
#include "xlib/xutil.h"
#include "win/outside_messages.h"

namespace desk {

namespace {

constexpr const char* kGeneralGroup = "general";
constexpr const char* kProxyGroup = "proxy";
constexpr const char* kScheduleMember = "schedule";
constexpr const char* kPasswordMember = "pwd";

// "<text>(*.backup)" NUL "*.backup" NUL NUL.
std::wstring backup_filter() {
  std::wstring filter = lang_text(L"STRID_DESK_BACKUP_FILE") + L"(*.backup)";
  filter.push_back(L'\0');
  filter += L"*.backup";
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

std::wstring full_name(const std::wstring& path) {
  wchar_t out[MAX_PATH * 4] = {};
  const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, out, nullptr);
  return n > 0 && n < MAX_PATH * 4 ? std::wstring(out) : path;
}

// Where both dialogs start: the user's Documents. The export names its file there in full, since the system starts
// a dialog in the last folder it showed otherwise (after an import from the cache folder, the export would land in
// the data folder, which a removal deletes).
std::wstring dialog_start_folder() { return frame::shell_folder_path(CSIDL_PERSONAL); }

class system_ui : public Ibackup_ui {
 public:
  std::wstring choose_export_file(HWND owner) override {
    const std::wstring filter = backup_filter();
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    const std::wstring start = dialog_start_folder();
    const std::wstring title = lang_text(L"STRID_DESK_DESKTOP_TITLE");
    const std::wstring proposed = start.empty() ? title : start + L"\\" + title;
    wcsncpy_s(buffer.data(), buffer.size(), (proposed.size() < buffer.size() ? proposed : title).c_str(), _TRUNCATE);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrDefExt = L"backup";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    return ::GetSaveFileNameW(&ofn) ? std::wstring(buffer.data()) : std::wstring();
  }
  std::wstring choose_import_file(HWND owner) override {
    const std::wstring filter = backup_filter();
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    const std::wstring start = dialog_start_folder();
    ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return ::GetOpenFileNameW(&ofn) ? std::wstring(buffer.data()) : std::wstring();
  }
  void tell(HWND owner, const wchar_t* text_id) override {
    frame::msgbox::show(owner, nullptr, nullptr, false, lang_text(text_id), std::wstring(),
                        lang_text(L"STRID_DESK_DESKTOP_TITLE"), lang_text(L"STRID_DESK_OK"), std::wstring(),
                        std::wstring());
  }
  void tell_before_restart(HWND owner, const wchar_t* text_id) override {
    HWND box = frame::msgbox::show(owner, nullptr, nullptr, true, lang_text(text_id), std::wstring(),
                                   lang_text(L"STRID_DESK_DESKTOP_TITLE"), lang_text(L"STRID_DESK_OK"),
                                   std::wstring(), std::wstring());
    // The restart ends this copy at once: the box stays until the user closed it.
    MSG msg;
    while (box && ::IsWindow(box)) {
      const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        if (got == 0) win::post_quit(static_cast<int>(msg.wParam));  // for the loop that ends the program
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  void restart(const std::wstring& parameters) override { frame::app_module().restart(parameters); }
};

// The start parameters of the copy that takes over after an import: the reason, and the mark of the
// un-elevated copy when this copy has it (without it the new copy would hand over through the shell again).
std::wstring restart_parameters() {
  std::wstring p = L"-f";
  p += frame::start_reason::backup;
  if (frame::app_module().options().t == frame::k_limited_marker) {
    p += L" -t";
    p += frame::k_limited_marker;
  }
  return p;
}

// A category rule bound to a tab of a directory box would move the matching desktop files into that box's
// folder when organising: after an import every such rule is bound to its own category again.
void unbind_directory_tab_rules(const std::set<std::uint32_t>& tabs) {
  auto rules = frame::scenter::instance().category();
  if (!rules || tabs.empty()) return;
  bool changed = false;
  for (const frame::category_rule& r : std::vector<frame::category_rule>(rules->rules().begin(), rules->rules().end())) {
    if (r.arrangeid != r.id && tabs.count(static_cast<std::uint32_t>(r.arrangeid))) {
      rules->set_arrange_id(r.id, r.id);
      changed = true;
    }
  }
  if (changed) rules->save();
}

}  // namespace

std::shared_ptr<Ibackup_ui> system_backup_ui() { return std::make_shared<system_ui>(); }

backup_keeper::backup_keeper(view_registry& views, Idesk_documents& desk, layout_store& layouts,
                             std::shared_ptr<Ibackup_ui> ui)
    : views_(views), desk_(desk), layouts_(layouts), ui_(std::move(ui)) {}

Ibackup_ui& backup_keeper::ui() {
  if (!ui_) ui_ = system_backup_ui();
  return *ui_;
}

std::wstring backup_keeper::safety_copy_path() const { return desk_.cache_folder() + L"\\" + kSafetyCopyFile; }

void backup_keeper::tell(const wchar_t* text_id) { ui().tell(views_.host(), text_id); }

void backup_keeper::run(bool export_file) {
  // The user's own export or import: the file chosen is written or read, and an import writes the safety copy and
  // the caches before its restart, all on this thread (the dialog waited for the chosen folder as well).
  const win::user_wait_allowed users_own;
  HWND owner = views_.host();
  if (export_file) {
    const std::wstring path = ui().choose_export_file(owner);
    bool too_large = false;
    if (path.empty()) return;
    if (!export_to(path, &too_large)) {
      ui().tell(owner, too_large ? kBackupTooLargeText : kBackupWriteFailedText);
    } else if (frame::path_inside_folders(path, {frame::appdata_path(frame::k_product_folder)})) {
      // Written, but where a removal of the program deletes it.
      ui().tell(owner, kBackupInDataFolderText);
    }
    return;
  }
  const std::wstring path = ui().choose_import_file(owner);
  if (!path.empty()) import_from(path);
}

Json::Value backup_keeper::build_document() {
  Json::Value doc(Json::objectValue);
  frame::configure::instance().to_json(doc[kConfigureMember]);
  frame::scenter::instance().to_json(doc[kSettingMember]);
  // The proxy password stays on this computer.
  if (Json::Value& setting = doc[kSettingMember]; setting.isMember(kProxyGroup) && setting[kProxyGroup].isObject()) {
    setting[kProxyGroup].removeMember(kPasswordMember);
  }
  Json::Value container(Json::objectValue);
  if (fence_to_json(views_.top_views(), container[kFenceMember], &views_.maps())) doc[kContainerMember] = container;
  desk_.send_document_to_quick_box(kMsgQuickSave, 0, doc);
  // Without its window (the quick box is off) the quick box's part is the one it stored.
  if (!doc.isMember(kQuickMember)) {
    Json::Value stored;
    if (frame::load_json_file(quick_cache_path(), stored, frame::cache_document_key()) && stored.isObject() &&
        stored[kQuickMember].isObject()) {
      doc[kQuickMember] = stored[kQuickMember];
    }
  }
  return doc;
}

std::wstring backup_keeper::quick_cache_path() const { return desk_.cache_folder() + L"\\" + kQuickCacheFile; }

backup_keeper::caches_written backup_keeper::write_caches(const Json::Value* container, const Json::Value* quick_part) {
  const win::user_wait_allowed users_own;  // the import the user asked for, all or nothing before its restart
  const std::wstring quick_path = quick_cache_path();
  const std::wstring kept = quick_path + kKeptQuickSuffix;
  // The quick box's file as it was, of any size, on the disk beside it: what goes back when "desk.cache" fails.
  bool had_quick = false;
  if (quick_part && container) {
    ::SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(kept.c_str());
    had_quick = ::CopyFileW(quick_path.c_str(), kept.c_str(), FALSE) != FALSE;
    const DWORD why = had_quick ? ERROR_SUCCESS : ::GetLastError();
    if (!had_quick && why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
      ::DeleteFileW(kept.c_str());
      return caches_written::neither;
    }
  }
  if (quick_part) {
    Json::Value out(Json::objectValue);
    out[kQuickMember] = *quick_part;
    if (!frame::save_json_file(quick_path, out, frame::cache_document_key())) {
      ::DeleteFileW(kept.c_str());
      return caches_written::neither;
    }
  }
  if (container &&
      !frame::save_json_file(desk_.cache_folder() + L"\\" + kDeskCacheFile, *container, frame::cache_document_key())) {
    if (!quick_part) return caches_written::neither;
    // The quick box's part goes back to what it was: the boxes are taken together or not at all. When that fails
    // too, the earlier one stays kept, and the user is told where.
    const bool back = had_quick ? ::MoveFileExW(kept.c_str(), quick_path.c_str(),
                                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE
                                : ::DeleteFileW(quick_path.c_str()) != FALSE;
    return back ? caches_written::neither : caches_written::quick_not_back;
  }
  ::DeleteFileW(kept.c_str());
  return caches_written::both;
}

bool backup_keeper::export_to(const std::wstring& path, bool* too_large) {
  const Json::Value doc = build_document();
  if (!frame::find_member(doc, kContainerMember)) return false;  // a backup without the boxes is no backup
  return frame::save_json_file(path, doc, frame::backup_document_key(), too_large, frame::temp_name::unique);
}

bool backup_keeper::write_safety_copy() {
  const Json::Value doc = build_document();
  // A copy without the boxes could not give them back: the import does not go on.
  if (!frame::find_member(doc, kContainerMember)) return false;
  return frame::save_json_file(safety_copy_path(), doc, frame::backup_document_key());
}

bool backup_keeper::import_from(const std::wstring& path) {
  HWND owner = views_.host();
  auto read_chosen = [&path](Json::Value& doc, const char* key) { return frame::load_json_file(path, doc, key); };
  Json::Value doc;
  if (read_chosen(doc, frame::backup_document_key())) {
    if (check_backup_document(doc)) {
      if (!document_counts_ok(doc)) {
        ui().tell(owner, kTooManyText);
        return false;
      }
      // A picture on another computer would be opened whenever a box is drawn.
      if (!document_pictures_local(doc)) {
        ui().tell(owner, kBackupPictureRefusedText);
        return false;
      }
      const std::size_t gone = leave_out_gone_pictures(doc);
      // The safety copy itself is taken as it is: writing the current state over it first would lose it.
      if (lstrcmpiW(full_name(path).c_str(), full_name(safety_copy_path()).c_str()) != 0 && !write_safety_copy()) {
        ui().tell(owner, kSafetyCopyFailedText);
        return false;
      }
      return take_backup(std::move(doc), gone);
    }
  } else if (Json::Value layout; read_chosen(layout, frame::cache_document_key())) {
    if (check_layout_document(layout)) {
      if (!document_counts_ok(layout)) {
        ui().tell(owner, kTooManyText);
        return false;
      }
      if (!document_pictures_local(layout)) {
        ui().tell(owner, kBackupPictureRefusedText);
        return false;
      }
      const std::size_t gone = leave_out_gone_pictures(layout);
      if (!write_safety_copy()) {
        ui().tell(owner, kSafetyCopyFailedText);
        return false;
      }
      return take_layout(layout, gone);
    }
  }
  ui().tell(owner, kBackupRefusedText);
  return false;
}

bool backup_keeper::take_backup(Json::Value doc, std::size_t pictures_left_out) {
  const Json::Value* container = frame::find_member(doc, kContainerMember);
  Json::Value current_fence;
  if (!container) fence_to_json(views_.top_views(), current_fence);
  const std::set<std::uint32_t> tabs =
      directory_tab_ids(container ? (*container)[kFenceMember] : current_fence);
  // Installing or removing the service needs an elevated copy: never started by a file.
  if (doc.isMember(kSettingMember) && doc[kSettingMember].isObject() &&
      doc[kSettingMember].isMember(kGeneralGroup) && doc[kSettingMember][kGeneralGroup].isObject()) {
    doc[kSettingMember][kGeneralGroup].removeMember(kScheduleMember);
  }
  // The backup's items are taken only where the program itself would put them (the file may come from anywhere).
  const std::vector<std::wstring> desktops = desktop_folders_now();
  std::size_t left_out = 0;
  Json::Value confined;
  if (container) {
    confined = *container;
    left_out += confine_outside_items(confined[kFenceMember], desktops);
  }
  const bool has_quick_part = doc.isMember(kQuickMember) && doc[kQuickMember].isObject();
  if (has_quick_part) left_out += confine_outside_quick_part(doc[kQuickMember], desktops, [](const std::wstring& f) { return local_drive_folder(f); });
  // No save of this run comes after the backup's desk: the writes handed over end first, later ones never start.
  desk_.prepare_restart();
  // The boxes first, the desktop's and the quick box's (whether its window exists or not), all or nothing: when
  // they cannot be written, no setting or rule is taken and the program goes on as it was.
  const caches_written written =
      write_caches(container ? &confined : nullptr, has_quick_part ? &doc[kQuickMember] : nullptr);
  if (written != caches_written::both) {
    desk_.restart_called_off();
    ui().tell(views_.host(), written == caches_written::neither ? kBackupTakeFailedText : kBackupQuickNotBackText);
    return false;
  }
  // A quick box window there now saves nothing more of its own in this run.
  if (has_quick_part) desk_.send_document_to_quick_box(kMsgQuickLoad, 0, doc);
  int hotkeys_left_out = 0;
  if (const Json::Value* configure = frame::find_member(doc, kConfigureMember)) {
    frame::configure::instance().from_json(*configure, &hotkeys_left_out);
  }
  bool proxy_changed = false;
  if (const Json::Value* setting = frame::find_member(doc, kSettingMember)) {
    if (const Json::Value* proxy = frame::find_member(*setting, kProxyGroup)) {
      proxy_changed = frame::sproxy().changed_by(*proxy);
    }
    frame::scenter::instance().from_json(*setting);
    if (frame::scenter::instance().category()->take_left_out() > 0) {
      ui().tell_before_restart(views_.host(), kRulesLeftOutText);
    }
  }
  unbind_directory_tab_rules(tabs);
  if (left_out > 0) ui().tell_before_restart(views_.host(), kItemsLeftOutText);
  // The web requests of the new copy go through another proxy, or none: the user hears it from here.
  if (proxy_changed) ui().tell_before_restart(views_.host(), kBackupProxyChangedText);
  if (hotkeys_left_out > 0) ui().tell_before_restart(views_.host(), kHotkeysLeftOutText);
  if (pictures_left_out > 0) ui().tell_before_restart(views_.host(), kPicturesGoneText);
  ui().restart(restart_parameters());
  return true;
}

bool backup_keeper::take_layout(const Json::Value& doc, std::size_t pictures_left_out) {
  const std::set<std::uint32_t> tabs = directory_tab_ids(doc[kFenceMember]);
  unbind_directory_tab_rules(tabs);
  if (!layouts_.apply_document(doc, 0)) return false;
  if (pictures_left_out > 0) ui().tell(views_.host(), kPicturesGoneText);
  return true;
}

}  // namespace desk
