#pragma once
// layout_store: the saved layouts of the desktop. A layout is every desktop view with its boxes, tabs and items
// plus the quick box's content ("<name>.backup", enciphered under the cache key), and a picture of the desk
// window at that moment ("<name>.png"), both in the layout folder of the `slayout` settings group, which also
// lists them. The user saves one from the layout page (3062, lParam 1); the container saves one by itself ten
// minutes after its last relayout (timer 2), at most once per run and never after the user saved one; applying
// one (3063, or an import of a layout file) rebuilds the desktop from it; the automatic load takes the newest
// when "desk.cache" gave no view.
//
// The layout folder may lie on a share or a drive that stops answering: a save makes its document and picture on
// the UI thread and hands them to a worker (layout_files), which looks at the folder, finds the free name and
// writes the files; the entry, the notice and the tip follow when it answers. A layout to apply and the automatic
// load's newest layout are read there too, and applied on the UI thread when the read answers.
//
// A layout file is read and checked whole (desk_document.h) before anything changes: a missing, undecipherable
// or malformed one changes nothing. Names are the 14 digits of the local time; a save in a second that already
// has a layout takes the next free second. The picture is painted by the window's own elements into a bitmap,
// over the wallpaper as the desk window's root renders it on its lane (the desktop colour where it gives none);
// neither the screen nor the shell's windows are read, and the document is taken when the save is asked.
#include <windows.h>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/layout_files.h"
#include "desk/wallpaper_renderer.h"
#include "frame/private_messages.h"
#include "items/app_data.h"

class xwnd;

namespace desk {

class view_registry;

// What the layouts and the backups ask of the desktop's container beyond its views: replacing or reading the
// desktop views as a whole, the quick box's part of a document, the cache folder, the restart, and telling the
// user (a text id of the language tables).
class Idesk_documents {
 public:
  virtual ~Idesk_documents() = default;
  virtual bool replace_views(const Json::Value& fence, UINT reason) = 0;
  virtual bool load_views(const Json::Value& fence) = 0;
  virtual void send_document_to_quick_box(UINT msg, WPARAM wparam, Json::Value& doc) = 0;
  virtual std::wstring cache_folder() const = 0;
  virtual void prepare_restart() = 0;
  // The restart prepared did not come (an import failed): saves go on as before.
  virtual void restart_called_off() = 0;
  virtual void tell(const wchar_t* text_id) = 0;
};

// Told when a layout cannot be saved because the chosen layout folder is away.
inline constexpr wchar_t kLayoutFolderAwayText[] = L"STRID_DESK_LAYOUT_FOLDER_AWAY";

// Whether a folder lies on a fixed disk of this machine, judged by its path and its drive's type (`drive_type`,
// null: GetDriveTypeW): a network path, a mapped share, removable media and a drive not there are not. The folder
// itself is never looked at (a mapped drive that does not answer would hold the thread): whether it is there is
// the quick box's to find out on its lanes.
bool local_drive_folder(const std::wstring& path, const drive_type_fn& drive_type = {});

class layout_store {
 public:
  // wParam of the quick box messages and of the relayout when a layout is applied from the layout page.
  static constexpr UINT kFromSave = frame::kMsgSaveLayout;
  static constexpr UINT kFromApply = frame::kMsgApplyLayout;

  layout_store(view_registry& views, Idesk_documents& desk);

  // Starts saving a layout; true when it started (the picture's wallpaper was asked for, or the worker took the
  // files). When the worker answers, a saved layout is listed and the settings window told (3062 with `notice` and
  // the name); when `notice` is not 0 (the layout page's token) the settings window hears the outcome too
  // (frame::kMsgLayoutSaveAnswer: kLayoutSaved, kLayoutNoFreeName or kLayoutNotWritten, the last also when the
  // worker did not take the files once the picture came). False when nothing was started, and then `why` (when
  // given) is frame::kLayoutNotWritten.
  // An automatic save (manual false) is skipped once a layout was saved in this run and while a save is under way.
  // A manual save asked while a layout is being read for applying starts once that apply is done (it keeps what
  // the desktop then shows) and counts as started.
  // While the chosen layout folder is away nothing is saved anywhere else: the user is told (a manual save each
  // time, the automatic ones once a run).
  bool save(WPARAM notice, bool manual, LRESULT* why = nullptr);
  // Starts applying a layout (3063): `argument` is the full path of a layout file or a layout name (looked up in
  // the layout folder only). The file is read on the worker and the layout applied when it answers, unless a
  // later apply was asked meanwhile: the later one wins, the earlier is neither applied nor answered. When
  // `notice` is not 0 (the layout page's token) the settings window hears the outcome
  // (frame::kMsgLayoutApplyAnswer: kLayoutApplied, kLayoutRefused or kLayoutApplyFolderAway); a failure no page
  // hears is told by the desk. False (nothing started, the desktop stays as it was) when the argument names no
  // layout file or the worker cannot take it.
  bool apply(const std::wstring& argument, WPARAM notice);
  // Applies a document that was read and checked already. `from` is 3063 (the layout page) or 0 (an import: the
  // relayout then re-arms the backup timer and restores the mirror). Its items are taken only where the program
  // itself would put them (desk_document.h); when some were left out the user is told. False when nothing changed.
  bool apply_document(const Json::Value& doc, UINT from);
  // The newest layout's views, when the automatic load is on: read on the worker, loaded when it answers, then
  // `then` hears whether it gave views. False (`then` never called) when there is nothing to read.
  bool load_auto(std::function<void(bool loaded)> then);
  // The start went on without the automatic load's layout: its read, when it answers, loads nothing.
  void give_up_auto() { auto_given_up_ = true; }
  // Deletes the files of the automatic layouts older than seven days on the worker, then removes their entries;
  // while the chosen folder is away they stay listed. False when there are none.
  bool purge_expired();
  // Whether the chosen layout folder is there, asked on the worker (null: the file system's). Before any save.
  void set_folder_probe(layout_files::folder_there_fn probe) { files_.set_folder_there(std::move(probe)); }
  // A save (its picture's wallpaper too), an apply's read or the automatic load is under way.
  bool busy() const { return files_.pending() || picturing_; }
  // Nothing more is answered or applied, the saves waiting for an apply are dropped; a worker held by the folder
  // is not waited for.
  void stop();

  bool saved_in_run() const { return saved_in_run_; }

  // The layout file an argument of 3063 names: a full path as given, anything else as a layout name in the
  // layout folder (empty when it is no layout name).
  static std::wstring file_of(const std::wstring& argument);
  // Reads a layout file under the cache key and checks it; false (doc unusable) when it fails either.
  static bool read(const std::wstring& path, Json::Value& doc);
  // Paints the desk window of the container into PNG bytes (the window's size): the container's elements over
  // `wallpaper` (GDI pieces) over the desktop colour; false when it failed.
  static bool paint_picture(xwnd& container, const wallpaper_pieces& wallpaper, std::string& png_bytes);

 private:
  view_registry& views_;
  Idesk_documents& desk_;
  bool saved_in_run_ = false;
  bool told_away_ = false;
  std::uint64_t applies_ = 0;   // applies asked
  std::uint64_t applying_ = 0;  // the apply whose read is awaited (0: none)
  std::vector<WPARAM> saves_after_apply_;  // the tokens of the manual saves waiting for it
  void tell_folder_away(bool manual);
  bool start_save(WPARAM notice, bool manual, LRESULT* why);
  // Hands a save whose picture is made to the worker; false when it did not take it.
  bool write_save(layout_files::save_request&& request, WPARAM notice, bool manual);
  // The layout page whose token is `notice` hears how its save went (nothing for the automatic saves).
  void answer_save(WPARAM notice, LRESULT outcome);
  void saved(const layout_files::save_result& result, WPARAM notice, bool manual);
  void read_for_apply(const layout_files::read_result& read, std::uint64_t id, WPARAM notice);
  bool auto_given_up_ = false;
  bool picturing_ = false;  // a save waits for its picture's wallpaper
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // reset by stop(): a later wallpaper saves nothing
  layout_files files_;  // last: goes first, so no answer comes to the members above as they go
};

}  // namespace desk
