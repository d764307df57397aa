#pragma once
// The one window of each setup program (class "_cls_setup_", skin "SetupWnd/SetupWnd.xml"): the installer's install
// page or upgrade notice, the remover's question, then the progress of the work. The work runs on the program's
// worker thread and talks to the window only by the posted progress and status messages (setup_status.h).
//
// While the work runs the window does not close (its close button is disabled, other closes are refused); at the
// end it closes, after a notice when the registration or the removal is incomplete; an error closes it after its
// box. The class name is also the programs' guard: neither starts a second window while one exists.
#include <windows.h>

#include <memory>
#include <string>

#include "setup/install_job.h"
#include "setup/removal.h"
#include "ui/window_impl_base.h"

namespace ui {
class Progress;
class TabBox;
}  // namespace ui

namespace setup {

class Isetup_system;
class setup_worker;

inline constexpr wchar_t k_setup_window_class[] = L"_cls_setup_";

class setup_wnd : public ui::WindowImplBase {
 public:
  std::wstring GetWindowClassName() const override { return k_setup_window_class; }
  UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
  std::wstring GetSkinFolder() override { return L"SetupWnd"; }
  std::wstring GetSkinFile() override { return L"SetupWnd.xml"; }
  // Refused while the work runs.
  void Close(UINT code = IDOK) override;

  // The reaction to a status code (setup_status.h).
  void on_status(int status);
  // The page shown now ("vb_inst", "vb_insting", "vb_remover", "vb_removering"); empty when none.
  std::wstring current_page() const;
  int progress_value() const;

 protected:
  setup_wnd(std::shared_ptr<Isetup_system> system, setup_worker& worker);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

  // Common start: centring, the pages, the logo's link, the icon and the progress bar of the program.
  void init_common(UINT icon_id, const wchar_t* progress_name);
  bool select_page(const wchar_t* name);
  // The notice shown when the work is over (empty texts: none), after the worker has ended.
  virtual void finish_notice(std::wstring& big_text, std::wstring& small_text) = 0;
  virtual const wchar_t* progress_page() const = 0;
  // What the error box of `status` says below its text (empty: nothing), and its heading's text id.
  virtual std::wstring error_detail(int status) { return {}; }
  virtual const wchar_t* error_heading() const { return L"STRID_DESK_INST_ERROR"; }
  // Shows a box with OK, then closes the window whatever closes the box.
  void show_box_then_close(const std::wstring& big_text, const std::wstring& small_text);
  // Waits for the worker to end, then closes.
  void close_after_work();

  std::shared_ptr<Isetup_system> system_;
  setup_worker& worker_;
  ui::TabBox* tabs_ = nullptr;
  ui::Progress* progress_ = nullptr;
  bool registration_incomplete_ = false;
  bool closing_after_work_ = false;
};

// The installer's window.
class install_wnd : public setup_wnd {
 public:
  // Creates and shows the window for an installation; the request's folder is the one shown and may be changed
  // with the picker. Null when the window could not be made.
  static install_wnd* create(install_request request, std::shared_ptr<Isetup_system> system, setup_worker& worker);

  void InitWindow() override;
  // Starts the installation on the worker (once).
  bool start_install();
  const std::wstring& install_dir() const { return request_.install_dir; }
  void set_install_dir(const std::wstring& dir);

 protected:
  void finish_notice(std::wstring& big_text, std::wstring& small_text) override;
  const wchar_t* progress_page() const override { return L"vb_insting"; }
  // Status 10 names the files that are held, and by what, once the installation has ended.
  std::wstring error_detail(int status) override;

 private:
  install_wnd(install_request request, std::shared_ptr<Isetup_system> system, setup_worker& worker);
  void browse_install_dir();

  install_request request_;
  std::shared_ptr<install_job> job_;
};

// The remover's window.
class remover_wnd : public setup_wnd {
 public:
  static remover_wnd* create(std::wstring install_dir, removal_facts facts, std::shared_ptr<Isetup_system> system,
                             setup_worker& worker);

  void InitWindow() override;
  // Starts the removal on the worker (once).
  bool start_uninstall();

 protected:
  void finish_notice(std::wstring& big_text, std::wstring& small_text) override;
  const wchar_t* progress_page() const override { return L"vb_removering"; }
  // A removal's errors are refusals: nothing was removed.
  const wchar_t* error_heading() const override { return L"STRID_DESK_REMOVE_REFUSED"; }

 private:
  remover_wnd(std::wstring install_dir, removal_facts facts, std::shared_ptr<Isetup_system> system,
              setup_worker& worker);

  std::wstring install_dir_;
  removal_facts facts_;
  std::shared_ptr<removal_report> report_;
};

}  // namespace setup
