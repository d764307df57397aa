#pragma once
// layout_files: the layout folder's files, away from the UI thread. A layout folder may lie on a share or a drive
// that stops answering: looking at it, the search for a free name and the writes of a save, the read of a layout
// to apply or of the automatic load, and the start's purge of old automatic layouts run on one lane (ui_jobs), and
// the answer comes to the UI thread. The UI thread makes what needs the windows (the document and the picture),
// applies what was read and keeps the list of layouts.
//
// Answers come in the order asked. Once stopped, nothing more is answered; work held by a folder that does not
// answer is left to come back on its own, to nothing.
#include <windows.h>

#include <json/json.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "items/ui_jobs.h"

namespace desk {

class layout_files {
 public:
  // Whether the folder the user chose for the layouts is there, asked on the lane (null: the file system's).
  using folder_there_fn = std::function<bool(const std::wstring& folder)>;

  struct save_request {
    std::wstring chosen;               // the folder chosen on the layout page; empty: the cache folder (always there)
    std::wstring folder;               // the layout folder inside it
    std::vector<std::wstring> listed;  // the names of the listed layouts (never taken again)
    std::time_t now = 0;               // the moment of the save (its name, or the next free second)
    Json::Value doc;                   // the layout's document
    std::string picture;               // the picture's PNG bytes (empty: none)
  };
  struct save_result {
    std::wstring name;  // empty: nothing saved
    bool named = false;  // a free name was found (whether its files were written or not)
    LRESULT why = 0;    // then frame::kLayoutNoFreeName or frame::kLayoutNotWritten
    bool away = false;  // the chosen folder was not there (before the save or after a failed write)
  };
  using saved_fn = std::function<void(const save_result&)>;
  struct read_result {
    bool ok = false;    // the document was read and checked (else doc is unusable)
    bool away = false;  // the chosen folder was not there (nothing was read)
    Json::Value doc;
  };
  using read_fn = std::function<void(const read_result&)>;
  // Reads and checks a layout file on the lane (layout_store::read).
  using reader_fn = std::function<bool(const std::wstring& path, Json::Value& doc)>;

  explicit layout_files(reader_fn reader) : reader_(std::move(reader)) {}
  layout_files(const layout_files&) = delete;
  layout_files& operator=(const layout_files&) = delete;

  void set_folder_there(folder_there_fn probe) { folder_there_ = std::move(probe); }

  // UI thread. False when it cannot be taken (nothing will be called); else `done` is called on the UI thread with
  // the outcome (never once stopped).
  bool save(save_request request, saved_fn done);
  // Reads the layout file at `path` when the chosen folder (empty: the cache folder, or a file of its own) is there.
  bool read(const std::wstring& chosen, const std::wstring& path, read_fn done);
  // Deletes the files of the layouts `names` in the layout folder `folder` when the chosen folder is there; `done`
  // hears the names whose files are all gone (none while the folder is away).
  using purged_fn = std::function<void(const std::vector<std::wstring>& names)>;
  bool purge(const std::wstring& chosen, const std::wstring& folder, std::vector<std::wstring> names,
             purged_fn done);
  // UI thread: true while a save or a read has not been answered.
  bool pending() const { return jobs_.pending(); }
  // UI thread. Drops what was not answered; work under way is not waited for.
  void stop() { jobs_.stop(); }

 private:
  reader_fn reader_;
  folder_there_fn folder_there_;  // set before the first save
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
