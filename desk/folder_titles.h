#pragma once
// folder_titles: asks the shell away from the UI thread for the name a folder shows under (a folder box's title)
// and hands the answer to the UI thread. The look runs on the folder's own lane (ui_jobs): a folder on a share that
// stops answering holds its own title, never the window that asked nor another folder's title. The answers of
// one folder come in the order asked.
#include <functional>
#include <string>

#include "items/ui_jobs.h"

namespace desk {

class folder_titles {
 public:
  // The name of a folder (empty: none), asked on the folder's lane.
  using title_fn = std::function<std::wstring(const std::wstring& folder)>;
  using done_fn = std::function<void(const std::wstring& title)>;

  // `lookup` null: the shell's name of the folder in its parent.
  explicit folder_titles(title_fn lookup = nullptr) : lookup_(std::move(lookup)) {}
  folder_titles(const folder_titles&) = delete;
  folder_titles& operator=(const folder_titles&) = delete;

  // UI thread. Asks for the name of `folder`; `done` is called on the UI thread with it (never when stopped
  // first). False when it cannot be asked (nothing will be called).
  bool ask(const std::wstring& folder, done_fn done);
  // UI thread: true while a name has not been answered.
  bool pending() const { return jobs_.pending(); }
  // UI thread. Drops the questions not answered yet.
  void stop() { jobs_.stop(); }

 private:
  title_fn lookup_;
  ui_jobs jobs_;  // last: goes first, so no answer comes while the members above go
};

}  // namespace desk
