#pragma once
// backup_keeper: export and import of everything the user set up (message 3087: lParam not 0 exports, 0
// imports). A backup is one document under the backup key: "configure" (the configuration values), "setting"
// (the settings groups), "container" ({"fence": every desktop view}) and "mfolder" (the quick box's part).
//
// An import reads and checks the chosen file whole (desk_document.h) before anything is written; only then come
// the safety copy "desk.backup" in the cache folder (the state before the import, which must hold the current
// boxes: when it cannot be written whole the import stops and the user is told), the boxes ("quick.cache" from
// the quick box's part, whether the quick box's window exists or not, and "desk.cache"; when either cannot be
// written the import stops there, whole: nothing is taken, no restart, and the user is told), the configuration,
// the settings, the "left out" message (waited for) and the restart with "-fbackup". An export carries the quick
// box's part: its window's, or (the quick box off) the stored one. A file under the cache key (a
// layout, a "desk.cache") is applied as a layout, without a restart. A refused file writes nothing and is told
// to the user. What an import never does: act on the service switch ("schedule": installing or removing the
// service needs an elevated copy), or leave a category rule bound to a tab of a directory box (organising would
// move files into a folder the file chose); such a rule gets its own id back. An export never carries the proxy
// password. Choosing "desk.backup" itself restores it (it is not overwritten first).
#include <windows.h>

#include <json/json.h>

#include <functional>
#include <memory>
#include <string>

#include "desk/desk_document.h"

namespace desk {

class view_registry;
class layout_store;
class Idesk_documents;

// What the backups need of the user and the process; the program's defaults show the system's file dialogs,
// the program's message box, and restart the program.
class Ibackup_ui {
 public:
  virtual ~Ibackup_ui() = default;
  // The chosen file; empty when the user cancelled.
  virtual std::wstring choose_export_file(HWND owner) = 0;
  virtual std::wstring choose_import_file(HWND owner) = 0;
  // Tells the user something went wrong (a text id of the language tables).
  virtual void tell(HWND owner, const wchar_t* text_id) = 0;
  // Tells the user something that must be seen before the restart that follows (which ends this copy at once).
  virtual void tell_before_restart(HWND owner, const wchar_t* text_id) { tell(owner, text_id); }
  // Replaces the running program with a new copy started with these parameters.
  virtual void restart(const std::wstring& parameters) = 0;
};
std::shared_ptr<Ibackup_ui> system_backup_ui();

// The text ids told to the user.
inline constexpr wchar_t kBackupRefusedText[] = L"STRID_DESK_BACKUP_REFUSED";
inline constexpr wchar_t kBackupWriteFailedText[] = L"STRID_DESK_BACKUP_WRITE_FAILED";
// A backup that was written into the program's data folder ("<appdata>\Tessarine"), which a removal deletes.
inline constexpr wchar_t kBackupInDataFolderText[] = L"STRID_DESK_BACKUP_IN_DATA_FOLDER";
// A backup larger than an import would take back is not written.
inline constexpr wchar_t kBackupTooLargeText[] = L"STRID_DESK_BACKUP_TOO_LARGE";
// The safety copy of the current state (with its boxes) could not be written: the import stopped.
inline constexpr wchar_t kSafetyCopyFailedText[] = L"STRID_DESK_BACKUP_SAFETY_FAILED";
// A file that names a background picture on another computer (frame::k_picture_not_local_tip).
inline constexpr wchar_t kBackupPictureRefusedText[] = L"STRID_DESK_PICTURE_NOT_LOCAL";
// The boxes of a backup (its "desk.cache" or the quick box's part) could not be written: nothing was taken.
inline constexpr wchar_t kBackupTakeFailedText[] = L"STRID_DESK_BACKUP_TAKE_FAILED";
// The same, but the quick box's earlier "quick.cache" could not be put back: it is kept beside it (kKeptQuickSuffix).
inline constexpr wchar_t kBackupQuickNotBackText[] = L"STRID_DESK_BACKUP_QUICK_NOT_BACK";
inline constexpr wchar_t kKeptQuickSuffix[] = L".kept";
// The backup brought another proxy (or none), which the program uses from now on.
inline constexpr wchar_t kBackupProxyChangedText[] = L"STRID_DESK_BACKUP_PROXY_CHANGED";
// Category rules of the registry or of a file were left out: they had no title.
inline constexpr wchar_t kRulesLeftOutText[] = L"STRID_DESK_RULES_LEFT_OUT";
// A hot key of the file that no global hot key may have (frame/hotkey_code.h) was left out; the stored one stays.
inline constexpr wchar_t kHotkeysLeftOutText[] = L"STRID_DESK_HOTKEY_BACKUP_LEFT_OUT";
// Background pictures of the file that are not on this computer were left out.
inline constexpr wchar_t kPicturesGoneText[] = L"STRID_DESK_PICTURE_GONE";
inline constexpr wchar_t kSafetyCopyFile[] = L"desk.backup";

class backup_keeper {
 public:
  // `ui` null: system_backup_ui().
  backup_keeper(view_registry& views, Idesk_documents& desk, layout_store& layouts, std::shared_ptr<Ibackup_ui> ui);

  // 3087.
  void run(bool export_file);
  // Writes the current state to a file under the backup key; false when it could not be written (`too_large`,
  // when given, tells a backup larger than an import takes, which is not written).
  bool export_to(const std::wstring& path, bool* too_large = nullptr);
  // Imports a file (see above). False when nothing was taken (the user has been told); a backup that was taken
  // ends in the restart (which, in the program, does not return).
  bool import_from(const std::wstring& path);

  // The current state as a backup document.
  Json::Value build_document();
  std::wstring safety_copy_path() const;
  // Tells the user (a text id of the language tables), as the import does.
  void tell(const wchar_t* text_id);

 private:
  Ibackup_ui& ui();
  // The current state, boxes included, as "desk.backup"; false (nothing written) when that cannot be had.
  bool write_safety_copy();
  // `pictures_left_out`: background pictures of the file that are gone (told once the file is taken).
  bool take_backup(Json::Value doc, std::size_t pictures_left_out);
  std::wstring quick_cache_path() const;
  // Writes the boxes of a backup: the quick box's part as "quick.cache", the container as "desk.cache" (each
  // when given), both or neither. The earlier "quick.cache" is kept beside it first, whole, to be put back when
  // "desk.cache" cannot be written; one that cannot be kept (another program holds it) stops the import before
  // anything is written.
  enum class caches_written { both, neither, quick_not_back };
  caches_written write_caches(const Json::Value* container, const Json::Value* quick_part);
  bool take_layout(const Json::Value& doc, std::size_t pictures_left_out);

  view_registry& views_;
  Idesk_documents& desk_;
  layout_store& layouts_;
  std::shared_ptr<Ibackup_ui> ui_;
};

}  // namespace desk
