#include "desk/layout_store.h"

#include <shlwapi.h>

#include <ctime>
#include <memory>
#include <utility>

#include "desk/backup_keeper.h"
#include "desk/cache_files.h"
#include "desk/view_registry.h"
#include "desk/desk_document.h"
#include "desk/desk_root.h"
#include "desk/private_messages.h"
#include "frame/json_doc.h"
#include "frame/scenter.h"
#include "frame/shell_windows.h"
#include "items/category_data.h"
#include "ui/gdiplus_api.h"
#include "win/com.h"
#include "win/gdi.h"
#include "xlib/xregistry.h"
#include "win/own_messages.h"
#include "win/wait_guard.h"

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

// The wallpaper renderer of the desk window's root that holds the container; null in a window without one.
wallpaper_renderer* wallpaper_of(xwnd& container) {
  auto* root = dynamic_cast<desk_root*>(x_find(container.get_parent_id()).get());
  return root ? &root->wallpaper() : nullptr;
}

}  // namespace

layout_store::layout_store(view_registry& views, Idesk_documents& desk)
    : views_(views), desk_(desk), files_(&layout_store::read) {}

bool local_drive_folder(const std::wstring& path, const drive_type_fn& drive_type) {
  if (path.size() < 3 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/') || !is_safe_stored_path(path)) {
    return false;
  }
  const std::wstring root{path[0], L':', L'\\'};
  const UINT type = drive_type ? drive_type(root) : ::GetDriveTypeW(root.c_str());
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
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

bool layout_store::save(WPARAM notice, bool manual, LRESULT* why) {
  // The automatic save is skipped once a layout was saved in this run, and while a save or a read is under way.
  if (!manual && (saved_in_run_ || files_.pending())) return false;
  // Asked after an apply whose layout is still being read: it keeps the layout the user asked for, once it shows.
  if (manual && applying_ != 0) {
    saves_after_apply_.push_back(notice);
    return true;
  }
  return start_save(notice, manual, why);
}

bool layout_store::start_save(WPARAM notice, bool manual, LRESULT* why) {
  auto layouts = frame::scenter::instance().layout();
  if (why) *why = frame::kLayoutNotWritten;
  // What needs the windows is made here; the folder is looked at and written on the worker (it may be a share
  // that does not answer).
  layout_files::save_request request;
  request.chosen = layouts->path();
  request.folder = layouts->folder();
  for (const auto& e : layouts->entries()) request.listed.push_back(e.name);
  request.now = std::time(nullptr);
  request.doc = Json::Value(Json::objectValue);
  if (!fence_to_json(views_.top_views(), request.doc[kFenceMember], &views_.maps())) return false;
  desk_.send_document_to_quick_box(kMsgQuickSave, kFromSave, request.doc);
  // The picture's wallpaper is the root's rendering of it: the pieces it paints now, or, where it has none for
  // GDI, one made on the renderer's lane (the picture may lie on a share; nothing of the shell's is asked), over
  // which the boxes are painted, and the files written, once it came.
  wallpaper_renderer* wallpaper = wallpaper_of(views_.owner());
  if (wallpaper && !wallpaper->has_pieces_for(kWallpaperGdi)) {
    auto taken = std::make_shared<layout_files::save_request>(std::move(request));
    const std::weak_ptr<char> alive = alive_;
    if (wallpaper->render_for_picture([this, alive, taken, notice, manual](wallpaper_pieces&& pieces) {
          if (alive.expired()) return;  // stopped, or gone
          picturing_ = false;
          paint_picture(views_.owner(), pieces, taken->picture);
          if (!write_save(std::move(*taken), notice, manual)) answer_save(notice, frame::kLayoutNotWritten);
        })) {
      picturing_ = true;
      return true;
    }
    request = std::move(*taken);
  }
  paint_picture(views_.owner(), wallpaper ? wallpaper->pieces() : wallpaper_pieces{}, request.picture);
  return write_save(std::move(request), notice, manual);
}

bool layout_store::write_save(layout_files::save_request&& request, WPARAM notice, bool manual) {
  return files_.save(std::move(request), [this, notice, manual](const layout_files::save_result& result) {
    saved(result, notice, manual);
  });
}

void layout_store::answer_save(WPARAM notice, LRESULT outcome) {
  if (notice == 0) return;  // the automatic saves carry no token
  if (HWND page = own_setting_window()) win::send_own(page, frame::kMsgLayoutSaveAnswer, notice, outcome);
}

void layout_store::saved(const layout_files::save_result& result, WPARAM notice, bool manual) {
  if (result.named) saved_in_run_ = true;
  if (result.away) tell_folder_away(manual);
  HWND settings = own_setting_window();
  if (!result.name.empty()) {
    frame::scenter::instance().layout()->add(result.name, result.name, manual);
    if (settings) send_with_pointer(settings, kMsgSaveLayout, notice, result.name.c_str());
  }
  // The layout page that asked hears how its save went (its token in wParam; the automatic saves carry none).
  if (settings && notice != 0) {
    win::send_own(settings, frame::kMsgLayoutSaveAnswer, notice,
                       result.name.empty() ? result.why : frame::kLayoutSaved);
  }
}

bool layout_store::apply(const std::wstring& argument, WPARAM notice) {
  const std::wstring path = file_of(argument);
  if (path.empty()) return false;
  // A layout name lies in the chosen folder, which may be away; a full path names a file of its own.
  const std::wstring chosen = is_full_path(argument) ? std::wstring() : frame::scenter::instance().layout()->path();
  // Read on the worker: the layout folder may be on a share that does not answer.
  const std::uint64_t id = applies_ + 1;
  if (!files_.read(chosen, path, [this, id, notice](const layout_files::read_result& read) {
        read_for_apply(read, id, notice);
      })) {
    return false;
  }
  applies_ = applying_ = id;
  return true;
}

void layout_store::read_for_apply(const layout_files::read_result& read, std::uint64_t id, WPARAM notice) {
  if (id != applying_) return;  // a later apply was asked meanwhile: it wins
  applying_ = 0;
  LRESULT outcome = read.away ? frame::kLayoutApplyFolderAway : frame::kLayoutRefused;
  if (read.ok && apply_document(read.doc, kFromApply)) outcome = frame::kLayoutApplied;
  HWND settings = notice != 0 ? own_setting_window() : nullptr;
  if (settings) {
    win::send_own(settings, frame::kMsgLayoutApplyAnswer, notice, outcome);
  } else if (outcome != frame::kLayoutApplied) {
    // No layout page hears it (closed meanwhile): the desk tells the user.
    desk_.tell(outcome == frame::kLayoutApplyFolderAway ? kLayoutFolderAwayText : kBackupRefusedText);
  }
  // The saves asked meanwhile keep what the desktop shows now.
  for (WPARAM waiting : std::exchange(saves_after_apply_, {})) {
    LRESULT why = frame::kLayoutNotWritten;
    if (!start_save(waiting, true, &why)) answer_save(waiting, why);
  }
}

void layout_store::stop() {
  files_.stop();
  alive_.reset();  // a picture's wallpaper that comes later saves nothing
  picturing_ = false;
  applying_ = 0;
  saves_after_apply_.clear();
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
    left_out += confine_outside_quick_part(copy[kQuickMember], desktops, [](const std::wstring& f) { return local_drive_folder(f); });
  }
  desk_.send_document_to_quick_box(kMsgQuickLoad, kFromApply, copy);
  if (left_out > 0) desk_.tell(kItemsLeftOutText);
  return true;
}

bool layout_store::load_auto(std::function<void(bool loaded)> then) {
  auto layouts = frame::scenter::instance().layout();
  if (!layouts->auto_load()) return false;
  const std::wstring newest = layouts->latest_backup();
  if (newest.empty()) return false;
  // Read on the worker: the layout folder may be on a share that does not answer.
  return files_.read(layouts->path(), newest, [this, then = std::move(then)](const layout_files::read_result& read) {
    if (auto_given_up_) return;
    bool loaded = false;
    // A bad newest layout stays on disk; the default views come instead.
    if (read.ok) {
      Json::Value doc = read.doc;
      Json::Value& fence = doc[kFenceMember];
      confine_outside_items(fence, desktop_folders_now());
      loaded = desk_.load_views(fence);
    }
    if (then) then(loaded);
  });
}

bool layout_store::purge_expired() {
  auto layouts = frame::scenter::instance().layout();
  std::vector<std::wstring> names = layouts->expired(std::time(nullptr));
  if (names.empty()) return false;
  return files_.purge(layouts->path(), layouts->folder(), std::move(names),
                      [layouts](const std::vector<std::wstring>& gone) {
                        for (const std::wstring& name : gone) layouts->remove(name);
                      });
}

bool layout_store::paint_picture(xwnd& owner, const wallpaper_pieces& wallpaper, std::string& png_bytes) {
  png_bytes.clear();
  HWND host = owner.get_host();
  RECT wr{};
  if (!host || !::GetWindowRect(host, &wr)) return false;
  const int width = wr.right - wr.left;
  const int height = wr.bottom - wr.top;
  if (width <= 0 || height <= 0) return false;
  void* bits = nullptr;
  win::unique_hbitmap bitmap(win::create_dib_section32(nullptr, width, -height, &bits));
  win::memory_dc dc(nullptr);
  if (!bitmap || !dc) return false;
  dc.select(bitmap.get());
  const RECT area{0, 0, width, height};
  // The wallpaper as the root renders it, the desktop colour where it gives none.
  win::unique_hbrush brush(::CreateSolidBrush(::GetSysColor(COLOR_DESKTOP)));
  ::FillRect(dc.get(), &area, brush.get());
  wallpaper_renderer::paint_pieces(wallpaper, dc.get(), area);
  // The boxes: the container's elements painted into the bitmap over it.
  owner.paint(dc.get(), nullptr, area);
  ::GdiFlush();
  dc.restore();
  // Encoded into memory: the file is written on the worker.
  IStream* made = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &made)) || !made) return false;
  const std::unique_ptr<IStream, void (*)(IStream*)> stream(made, [](IStream* s) { s->Release(); });
  bool encoded = false;
  {
    Gdiplus::Bitmap picture(bitmap.get(), nullptr);
    const CLSID png = frame::png_encoder_clsid();
    encoded = picture.GetLastStatus() == Gdiplus::Ok && picture.Save(stream.get(), &png, nullptr) == Gdiplus::Ok;
  }
  return encoded && win::hglobal_stream_bytes(stream.get(), png_bytes) && !png_bytes.empty();
}

}  // namespace desk
