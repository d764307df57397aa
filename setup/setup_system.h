#pragma once
// What the install and the removal ask of the system beyond files and the registry: ending running copies,
// starting programs and the web page, the user's shell folders, the Task Scheduler and the product service. The
// jobs take it as an interface, so the tests run them without starting programs or touching the user's menus.
#include <windows.h>

#include <string>

#include "setup/item_path.h"

namespace setup {

class Isetup_system {
 public:
  virtual ~Isetup_system() = default;
  // Ends the copies of the main program that run from the folder (running_copies.h); answers how many were ended.
  virtual int close_running_copies(const std::wstring& install_dir) = 0;
  virtual void pause(DWORD ms) = 0;
  // Starts a program through the shell (no verb, no working folder); false when it did not start.
  virtual bool start_program(const std::wstring& path, const std::wstring& parameters, int show) = 0;
  // Opens a web page through the shell ("open").
  virtual void open_page(const std::wstring& url) = 0;
  // The user's Start-menu programs folder and desktop folder; empty when unknown.
  virtual std::wstring programs_folder() = 0;
  virtual std::wstring desktop_folder() = 0;
  // The program of the product's scheduled task ("Tessarine"); empty when there is none.
  virtual std::wstring schedule_task_program() = 0;
  // True when the task is gone afterwards (also when there was none).
  virtual bool delete_schedule_task() = 0;
  // The product service "Tessarine" as the service manager tells it without elevation: whether it is installed,
  // and the program its command line starts (empty when that cannot be read). Whichever copy of the program made it
  // is the one it starts.
  struct service_facts {
    bool installed = false;
    std::wstring program;
  };
  virtual service_facts product_service() = 0;
  // Starts the main program elevated ("runas") with "-premoverService" and waits (bounded) until it has ended;
  // false when it did not start or did not end in time.
  virtual bool remove_service(const std::wstring& main_exe) = 0;
  // Has `file`, the image of the remover that started this process (its parent), deleted once that process has
  // ended, and then `folder` when it is given and empty: a copy of this program is started to wait for it. False
  // when the parent does not run from `file` or the copy did not start.
  virtual bool delete_after_exit(const std::wstring& file, const std::wstring& folder) = 0;
  // GetFileAttributesW, asked of the parts of each recorded path the removal would delete.
  virtual DWORD file_attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }
  // The tag of a reparse point among them (item_path.h).
  virtual DWORD reparse_tag(const std::wstring& path) { return setup::reparse_tag(path); }
};

// The real system.
class system_services : public Isetup_system {
 public:
  int close_running_copies(const std::wstring& install_dir) override;
  void pause(DWORD ms) override;
  bool start_program(const std::wstring& path, const std::wstring& parameters, int show) override;
  void open_page(const std::wstring& url) override;
  std::wstring programs_folder() override;
  std::wstring desktop_folder() override;
  std::wstring schedule_task_program() override;
  bool delete_schedule_task() override;
  service_facts product_service() override;
  bool remove_service(const std::wstring& main_exe) override;
  bool delete_after_exit(const std::wstring& file, const std::wstring& folder) override;
};

// A shell folder (CSIDL) of the user, not created; empty on failure.
std::wstring special_folder(int csidl);

}  // namespace setup
