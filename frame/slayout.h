#pragma once
// Saved layouts: the list of layouts the desktop saved (by hand or automatically), registered in
// HKEY_CURRENT_USER\Software\Tessarine\setting\layout (one sub-key per layout), the folder their files lie in,
// and which automatic layouts are older than seven days (purged by the desktop at its start).
//
// A layout's name is the local time of saving, "%d%02d%02d%02d%02d%02d" (14 digits); it is the stem of the
// layout's files "<name>.backup", "<name>.png" and "<name>-thumb.png". Only such names are used as file names:
// entries with another name are not loaded, not added, and give empty paths.
#include <json/json.h>

#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "frame/settings_group.h"

namespace frame {

struct layout_entry {
  std::wstring name;
  std::wstring title;
  bool manual = false;  // saved by the user rather than automatically

  bool operator==(const layout_entry&) const = default;
};

class slayout : public settings_group {
 public:
  static constexpr wchar_t kAutoLoad[] = L"autoLoad";
  static constexpr wchar_t kAutoBackup[] = L"autoBackup";
  static constexpr wchar_t kPath[] = L"path";
  // Values of an entry's sub-key.
  static constexpr wchar_t kEntryId[] = L"id";
  static constexpr wchar_t kEntryTitle[] = L"title";
  static constexpr wchar_t kEntryManual[] = L"manual";

  slayout() : settings_group(L"layout") {}

  // True for the 14 decimal digits of a layout name.
  static bool valid_name(const std::wstring& name);
  // The layout name of a moment (local time).
  static std::wstring name_of_time(std::time_t t);

  int auto_load() const { return read_int(kAutoLoad, 0); }  // take the newest layout when the cache is empty
  void set_auto_load(int v) const { write_int(kAutoLoad, v); }
  bool auto_backup() const { return read_bool(kAutoBackup, true); }  // one automatic layout a run, ten minutes after the start or the last display change
  void set_auto_backup(bool on) const { write_bool(kAutoBackup, on); }
  std::wstring path() const { return read_string(kPath); }  // folder chosen to hold the layout folder
  void set_path(const std::wstring& folder) const { write_string(kPath, folder); }

  // The path value when a folder was chosen (also while it cannot be reached: it is never silently replaced),
  // else the program's cache folder.
  std::wstring base_folder() const;
  // A folder was chosen and it is not there now (a drive taken out, a server away, the folder renamed): nothing
  // is saved or deleted until it is back.
  bool folder_away() const;
  // The base folder joined with "layout", or with "layout\<file name>".
  std::wstring folder(const std::wstring& file_name = std::wstring()) const;
  // "<layout folder>\<name>.backup", ".png", "-thumb.png"; empty for a name that is not a layout name.
  std::wstring backup_path(const std::wstring& name) const;
  std::wstring image_path(const std::wstring& name) const;
  std::wstring thumb_path(const std::wstring& name) const;

  // Appends the entry and registers it; false (nothing done) for a name that is not a layout name.
  bool add(const std::wstring& name, const std::wstring& title, bool manual);
  // Drops the first entry with exactly this name and deletes its sub-key; the files stay. False when none.
  bool remove(const std::wstring& name);
  // backup_path of the newest (last) entry; empty when there is none.
  std::wstring latest_backup() const;
  // Replaces `other` with a copy of the list.
  void copy_to(std::list<layout_entry>& other) const;
  const std::list<layout_entry>& entries() const { return entries_; }

  // Load step: reads the registered layouts.
  void load();
  // The automatic layouts whose name is older than `now` minus seven days: the desktop deletes their files (on a
  // worker, as the layout folder may be on a share) and then removes them.
  std::vector<std::wstring> expired(std::time_t now) const;

  // The settings export keeps no layouts: true when `value` is an array, nothing is imported.
  bool from_json(const Json::Value& value) const { return value.isArray(); }

 private:
  void write_entry(const layout_entry& e) const;
  std::list<layout_entry> entries_;
};

}  // namespace frame
