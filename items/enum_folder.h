#pragma once
// Lists the entries of a shell folder on a worker thread and hands the list to its owner on the UI thread.
//
// A task name is a folder path, or "enum_desktop" for the shell's desktop (the user's and the all-users
// desktop folders and the desktop's namespace objects). Hidden and super-hidden entries are listed too.
//
// Each folder is listed on a lane of its own (ui_jobs; the desktop's task has one too): a share that does not
// answer holds its own listings only, never the desktop's or another folder's. Listings of one task run in the
// order started. Each entry carries what its item needs from the disk and the shell (file facts, shown and type
// names), read with the listing, so that the UI thread makes the items without looking at a file.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/app_data.h"
#include "items/folder_lanes.h"
#include "items/multi_thread.h"
#include "items/ui_jobs.h"

// One enumerated entry: a file-system path, "::" and a CLSID for a shell namespace object, or empty for an
// entry that has neither.
struct file {
  std::uint64_t extras[2] = {0, 0};  // always zero from this enumerator
  std::wstring path;
  // The name the shell shows for the entry (its folder's display name, honouring hidden extensions), read while
  // listing so the UI thread need not ask the shell per item; empty when the shell gave none.
  std::wstring display_name;
  // The entry's file facts and type name, read with the listing (`facts.found` false: a namespace object, or a
  // file gone before its facts were read). `facts_read` false when a lister gave none: its item reads them.
  bool facts_read = false;
  file_facts facts;
  type_name_ref type_name;
};

using file_list = std::vector<std::shared_ptr<file>>;

class Ienum_folder_event {
 public:
  // UI thread, once per finished task. `listed` false: the folder could not be listed (a share or drive that
  // is away, a folder that does not answer); the list is empty then and says nothing about the folder's files.
  virtual void enumerated(const wchar_t* task, file_list& files, bool listed) = 0;

 protected:
  ~Ienum_folder_event() = default;
};

class enum_folder {
 public:
  static constexpr const wchar_t* kDesktopTask = L"enum_desktop";
  // How long the destructor waits for listings still inside the lister it was given (set_lister).
  static constexpr DWORD kDestroyWaitMs = multi_thread::kDestroyWaitMs;

  // `start` as folder_lanes takes it (tests give one that fails).
  explicit enum_folder(folder_lanes::thread_start start = nullptr);
  ~enum_folder();
  enum_folder(const enum_folder&) = delete;
  enum_folder& operator=(const enum_folder&) = delete;

  // UI thread. Stores the listener (replacing the earlier one) and queues the task. A task no lane can take (no
  // thread for it) is told to the listener at once as not listed. Always true.
  bool start(Ienum_folder_event* listener, const wchar_t* task);
  // UI thread. Clears the listener and drops the listings not started; a running listing ends early and is not
  // handed on. Later starts list again. Always true.
  bool stop();

  // Lists the folder of a task name into `out` (any thread with COM initialised), each entry with its facts and
  // names. `cancelled`, when given, is asked between entries. False when the folder cannot be parsed, bound or
  // listed.
  static bool enumerate(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled = nullptr);
  // Gives the entries their file facts and type names: from `listed` (the entries of their folders as listed
  // whole) where it has them, else looked at one by one (any thread with COM initialised).
  static void read_facts(file_list& files, const folder_listings& listed);
  // How a task is listed on its lane (enumerate() by default; tests stand in a folder that cannot be listed).
  // Set on the UI thread; listings started afterwards use it.
  using list_fn = std::function<bool(const std::wstring& task, file_list& out)>;
  void set_lister(list_fn list) { list_ = std::move(list); }

  // The folders whose entries a task's listing holds, without a trailing separator: the task's folder, or the
  // user's and the all-users desktop folders for the desktop.
  static std::vector<std::wstring> listed_folders(const std::wstring& task);

  // The window that receives the wake-up of finished listings (ui_jobs::kAnsweredMessage; a test sees there that a
  // listing was made and not delivered yet). A stop() gives later starts another.
  HWND sink_window() const { return jobs_ ? jobs_->window() : nullptr; }

  // The lane a task is listed on: the folder in lower case without a trailing separator, or the desktop's task.
  static std::wstring lane_of(const std::wstring& task);

 private:
  // A listing, made on its lane.
  struct made {
    file_list files;
    bool listed = false;
  };

  Ienum_folder_event* listener_ = nullptr;
  list_fn list_;
  // A stopped runner takes no more work: a stop() drops this one, and the next start makes another.
  std::unique_ptr<ui_jobs> jobs_;
  folder_lanes::thread_start start_;
};
