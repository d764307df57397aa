#include "desk/layout_store.h"

#include <shlwapi.h>

#include <ctime>
#include <memory>

#include "desk/cache_files.h"
#include "desk/view_registry.h"
#include "desk/desk_document.h"
#include "desk/private_messages.h"
#include "frame/json_doc.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/category_data.h"
#include "ui/gdiplus_api.h"
#include "win/gdi.h"
#include "xlib/xregistry.h"

namespace desk {

namespace {

constexpr wchar_t kSettingWindowClass[] = L"_cls_setting_";

bool file_exists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A full path: a drive letter with its root, or a UNC name (never a device path).
bool is_full_path(const std::wstring& text) {
  return text.size() >= 3 && !::PathIsRelativeW(text.c_str()) && is_safe_stored_path(text) &&
         !(text[0] == L'\\' && text[1] != L'\\');
}

// The settings window of this process, when it is open (another program's window of that class gets nothing).
HWND own_setting_window() {
  struct search {
    HWND found = nullptr;
  } s;
  ::EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        wchar_t cls[64] = {};
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        if (pid != ::GetCurrentProcessId() || !::GetClassNameW(w, cls, 64) || wcscmp(cls, kSettingWindowClass) != 0) {
          return TRUE;
        }
        reinterpret_cast<search*>(data)->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

bool local_folder_exists(const std::wstring& path) {
  if (path.size() < 3 || (path[0] == L'\\' || path[0] == L'/') || !is_safe_stored_path(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring layout_store::file_of(const std::wstring& argument) {
  if (is_full_path(argument)) return argument;
  return frame::scenter::instance().layout()->backup_path(argument);
}

bool layout_store::read(const std::wstring& path, Json::Value& doc) {
  if (!file_exists(path)) return false;
  if (!frame::load_json_file(path, doc, frame::cache_document_key())) return false;
  return check_layout_document(doc) && document_counts_ok(doc);
}

void layout_store::tell_folder_away(bool manual) {
  if (!manual && told_away_) return;
  told_away_ = true;
  desk_.tell(kLayoutFolderAwayText);
}

std::wstring layout_store::save(WPARAM notice, bool manual, LRESULT* why) {
  auto layouts = frame::scenter::instance().layout();
  if (!manual && saved_in_run_) return std::wstring();
  auto refused = [why](LRESULT reason) {
    if (why) *why = reason;
    return std::wstring();
  };
  // Saved elsewhere, a layout would be listed where its file is not (and found nowhere once the folder is back).
  if (layouts->folder_away()) {
    tell_folder_away(manual);
    return refused(frame::kLayoutNotWritten);
  }
  // The layout folder is made inside the chosen one only (never the chosen folder again, should it go meanwhile).
  ::CreateDirectoryW(layouts->folder().c_str(), nullptr);
  const std::wstring name = free_layout_name(std::time(nullptr), [&](const std::wstring& n) {
    for (const auto& e : layouts->entries()) {
      if (e.name == n) return true;
    }
    return file_exists(layouts->backup_path(n)) || file_exists(layouts->image_path(n)) ||
           file_exists(layouts->thumb_path(n));
  });
  if (name.empty()) return refused(frame::kLayoutNoFreeName);
  saved_in_run_ = true;

  Json::Value doc(Json::objectValue);
  if (!fence_to_json(views_.top_views(), doc[kFenceMember])) return refused(frame::kLayoutNotWritten);
  desk_.send_document_to_quick_box(kMsgQuickSave, kFromSave, doc);
  // Without its data a layout cannot be applied: no entry, no notice.
  if (!frame::save_json_file(layouts->backup_path(name), doc, frame::cache_document_key())) {
    if (layouts->folder_away()) tell_folder_away(manual);  // it went during the save
    return refused(frame::kLayoutNotWritten);
  }
  save_picture(views_.owner(), layouts->image_path(name));
  layouts->add(name, name, manual);
  if (HWND settings = own_setting_window()) {
    send_with_pointer(settings, kMsgSaveLayout, notice, name.c_str());
  }
  return name;
}

bool layout_store::apply(const std::wstring& argument, UINT from) {
  Json::Value doc;
  if (!read(file_of(argument), doc)) return false;
  return apply_document(doc, from);
}

bool layout_store::apply_document(const Json::Value& doc, UINT from) {
  const Json::Value* fence = frame::find_member(doc, kFenceMember);
  if (!fence) return false;
  // A layout may come from anywhere: its items are taken only where the program itself would put them.
  const std::vector<std::wstring> desktops = desktop_folders_now();
  Json::Value confined = *fence;
  std::size_t left_out = confine_outside_items(confined, desktops);
  if (!desk_.replace_views(confined, from)) return false;
  Json::Value copy = doc;  // the quick box may read it as it likes
  if (copy.isObject() && copy.isMember(kQuickMember)) {
    left_out += confine_outside_quick_part(copy[kQuickMember], desktops, &local_folder_exists);
  }
  desk_.send_document_to_quick_box(kMsgQuickLoad, kFromApply, copy);
  if (left_out > 0) desk_.tell(kItemsLeftOutText);
  return true;
}

bool layout_store::load_auto() {
  auto layouts = frame::scenter::instance().layout();
  if (!layouts->auto_load()) return false;
  Json::Value doc;
  // A bad newest layout stays on disk; the default views come instead.
  if (!read(layouts->latest_backup(), doc)) return false;
  Json::Value& fence = doc[kFenceMember];
  confine_outside_items(fence, desktop_folders_now());
  return desk_.load_views(fence);
}

bool layout_store::save_picture(xwnd& owner, const std::wstring& path) {
  HWND host = owner.get_host();
  RECT wr{};
  if (path.empty() || !host || !::GetWindowRect(host, &wr)) return false;
  const int width = wr.right - wr.left;
  const int height = wr.bottom - wr.top;
  if (width <= 0 || height <= 0) return false;
  void* bits = nullptr;
  win::unique_hbitmap bitmap(win::create_dib_section32(nullptr, width, -height, &bits));
  win::memory_dc dc(nullptr);
  if (!bitmap || !dc) return false;
  dc.select(bitmap.get());
  const RECT area{0, 0, width, height};
  // The wallpaper: what the shell's desktop window prints of itself, else the desktop colour. Where the root
  // paints its own wallpaper, painting the root below puts that over it, as the window shows it.
  HWND progman = frame::find_progman();
  if (!progman || !::PrintWindow(progman, dc.get(), 0)) {
    win::unique_hbrush brush(::CreateSolidBrush(::GetSysColor(COLOR_DESKTOP)));
    ::FillRect(dc.get(), &area, brush.get());
  }
  // The boxes: the desk window's elements, from its root down, painted into the bitmap.
  std::shared_ptr<xwnd> root = x_find(owner.get_parent_id());
  xwnd& top = root ? *root : owner;
  top.paint(dc.get(), nullptr, area);
  ::GdiFlush();
  dc.restore();
  bool saved = false;
  {
    Gdiplus::Bitmap picture(bitmap.get(), nullptr);
    const CLSID png = frame::png_encoder_clsid();
    saved = picture.GetLastStatus() == Gdiplus::Ok && picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  return saved;
}

}  // namespace desk
