#pragma once
// Lists the entries of a shell folder on a worker thread and hands the list to its owner on the UI thread.
//
// A task name is a folder path, or "enum_desktop" for the shell's desktop (the user's and the all-users
// desktop folders and the desktop's namespace objects). Hidden and super-hidden entries are listed too.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "items/multi_thread.h"

// One enumerated entry: a file-system path, "::" and a CLSID for a shell namespace object, or empty for an
// entry that has neither.
struct file {
  std::uint64_t extras[2] = {0, 0};  // always zero from this enumerator
  std::wstring path;
  // The name the shell shows for the entry (its folder's display name, honouring hidden extensions), read while
  // listing so the UI thread need not ask the shell per item; empty when the shell gave none.
  std::wstring display_name;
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

class enum_folder : public Imulti_thread_event {
 public:
  static constexpr const wchar_t* kDesktopTask = L"enum_desktop";

  enum_folder() = default;
  ~enum_folder();
  enum_folder(const enum_folder&) = delete;
  enum_folder& operator=(const enum_folder&) = delete;

  // UI thread. Stores the listener (replacing the earlier one) and queues the task. Always true.
  bool start(Ienum_folder_event* listener, const wchar_t* task);
  // UI thread. Clears the listener and stops the worker (a running listing ends early). Always true.
  bool stop();

  // Lists the folder of a task name into `out` (any thread with COM initialised). `cancelled`, when given, is
  // asked between entries. False when the folder cannot be parsed, bound or listed.
  static bool enumerate(const std::wstring& task, file_list& out, const std::function<bool()>& cancelled = nullptr);
  // How a task is listed on the worker (enumerate() by default; tests stand in a folder that cannot be listed).
  // Set on the UI thread while no listing runs.
  using list_fn = std::function<bool(const std::wstring& task, file_list& out)>;
  void set_lister(list_fn list) { list_ = std::move(list); }

  // The folders whose entries a task's listing holds, without a trailing separator: the task's folder, or the
  // user's and the all-users desktop folders for the desktop.
  static std::vector<std::wstring> listed_folders(const std::wstring& task);

  // The window that receives the worker's finished tasks (a test sees there that a listing was made and not
  // delivered yet).
  HWND sink_window() const { return worker_.sink_window(); }
  void run(const wchar_t* task) override;
  void finished(const wchar_t* task) override;

 private:
  struct result {
    file_list files;
    bool listed = false;
  };
  Ienum_folder_event* listener_ = nullptr;
  list_fn list_;
  std::mutex lock_;
  std::map<std::wstring, result> results_;
  multi_thread worker_{multi_thread::kIdleExitMs};  // last: destroyed first, so no task runs while the members above go
};
