/*
 * Runs the installer's and the remover's window from the first page to the closing notice. A
 * click, or for an installed copy the opening itself, builds a job and hands it to the worker. The
 * job's reporter sends progress and status messages back, and HandleMessage turns them into a
 * moving bar, a page change, an error box or the end. Closing is refused while the worker runs, so
 * the window waits for the worker before it closes after finished or failed work. That wait also
 * completes the job's results before the window reads them.
 */
#include "setup/setup_wnd.h"

#include "frame/app_paths.h"
#include "frame/shell_windows.h"
#include "frame/system_info.h"
#include "setup/install_paths.h"
#include "setup/setup_status.h"
#include "setup/setup_system.h"
#include "setup/setup_ui.h"
#include "setup/setup_worker.h"
#include "ui/box.h"
#include "ui/controls.h"
#include "win/outside_messages.h"

namespace setup {
namespace {

constexpr UINT k_installer_icon = 107;
constexpr UINT k_remover_icon = 109;

std::wstring terms_url() { return std::wstring(L"https://") + frame::site_host() + L"/terms"; }

// Makes a new window's native window and shows it; null (the object gone) when that fails.
template <class W>
W* create_shown(W* w) {
  // Create may destroy the object when it fails, so the flag is taken beforehand: after a failure
  // w may be touched only if the flag has not expired.
  std::weak_ptr<void> alive = w->GetWeakFlag();
  if (!w->Create(nullptr, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX, 0, true)) {
    if (!alive.expired()) delete w;  // the window never got as far as its final message
    return nullptr;
  }
  w->ShowWindow(true, true);
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Both programs

setup_wnd::setup_wnd(std::shared_ptr<Isetup_system> system, setup_worker& worker)
    : system_(std::move(system)), worker_(worker) {}

// Must come first in InitWindow, because select_page and the progress messages work through the
// pointers found here. A control the skin lacks leaves its pointer null, which later means no page
// change or a progress_value of -1.
void setup_wnd::init_common(UINT icon_id, const wchar_t* progress_name) {
  CenterWindow();
  tabs_ = dynamic_cast<ui::TabBox*>(FindControl(L"tb_inst"));
  progress_ = dynamic_cast<ui::Progress*>(FindControl(progress_name));
  if (ui::Control* logo = FindControl(L"hb_tessari")) {
    logo->AttachButtonUp([this](const ui::EventArgs& args) {
      if (args.wParam) system_->open_page(frame::make_site_url(L"setup"));
      return true;
    });
  }
  SetIcon(icon_id);
}

bool setup_wnd::select_page(const wchar_t* name) { return tabs_ && tabs_->SelectItem(name, false); }

std::wstring setup_wnd::current_page() const {
  // GetCurSel is negative when no page is selected; cast to size_t it would become a huge index.
  if (!tabs_ || tabs_->GetCurSel() < 0) return {};
  ui::Control* page = tabs_->GetItemAt(static_cast<size_t>(tabs_->GetCurSel()));
  return page ? page->GetName() : std::wstring();
}

int setup_wnd::progress_value() const { return progress_ ? static_cast<int>(progress_->GetValue()) : -1; }

void setup_wnd::Close(UINT code) {
  // The process never ends while the work runs.
  if (worker_.running()) return;
  WindowImplBase::Close(code);
}

// A status can arrive while the job's thread is still running, and Close would be refused then.
// Waiting first lets the close go through.
void setup_wnd::close_after_work() {
  worker_.wait();
  Close(0);
}

void setup_wnd::show_box_then_close(const std::wstring& big_text, const std::wstring& small_text) {
  const HWND box = show_setup_box(GetHWND(), [this](int) { close_after_work(); }, big_text, small_text,
                                  setup_text(L"STRID_DESK_INST_TITLE"), setup_text(L"STRID_DESK_OK"), L"");
  // Without a box its answer never comes, so the window has to be closed from here.
  if (!box) close_after_work();
}

void setup_wnd::on_status(int status) {
  const status_reaction reaction = react_to_status(status);
  switch (reaction.what) {
    case status_reaction::show_progress:
      select_page(progress_page());
      if (ui::Control* close = FindControl(L"closebtn")) close->SetEnabled(false);
      break;
    case status_reaction::remember_registry:
      // Only noted here, since the work goes on. In the installer, the codes 0, 6, 1 end with one
      // box about the registration, and 0, 1 end with none.
      registration_incomplete_ = true;
      break;
    case status_reaction::show_error:
      show_box_then_close(setup_text(error_heading()), setup_text(reaction.text_id) + error_detail(status));
      break;
    case status_reaction::finish: {
      // The wait comes before finish_notice because the remover's report is filled on the worker
      // thread and is whole only when that thread has ended. It also lets the Close(0) below
      // through.
      worker_.wait();
      std::wstring big_text, small_text;
      finish_notice(big_text, small_text);
      if (big_text.empty() && small_text.empty()) Close(0);
      else show_box_then_close(big_text, small_text);
      break;
    }
    case status_reaction::none:
      break;
  }
}

LRESULT setup_wnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      win::post_quit(0);
      break;
    case WM_CLOSE:
      // Swallowed here because the system's default handling of WM_CLOSE destroys the window
      // without passing through Close.
      if (worker_.running()) return 0;
      break;
    case k_msg_progress:
      if (progress_) {
        progress_->SetMaxValue(100);
        progress_->SetValue(static_cast<double>(lparam));
      }
      return 0;
    case k_msg_status:
      on_status(static_cast<int>(lparam));
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------------------------
// Installer

install_wnd::install_wnd(install_request request, std::shared_ptr<Isetup_system> system, setup_worker& worker)
    : setup_wnd(std::move(system), worker), request_(std::move(request)) {}

install_wnd* install_wnd::create(install_request request, std::shared_ptr<Isetup_system> system,
                                 setup_worker& worker) {
  return create_shown(new install_wnd(std::move(request), std::move(system), worker));
}

void install_wnd::InitWindow() {
  init_common(k_installer_icon, L"pg_insting");
  const std::wstring main_exe = main_exe_path(request_.install_dir, request_.native_64bit);
  // A main program already in the folder settles the place: the install page and its buttons are
  // not set up, and the work starts at once or after the notice.
  if (path_exists(main_exe)) {
    // An installed copy: install over it, asking first when it is an older product.
    if (needs_upgrade_notice(frame::file_version(main_exe))) {
      select_page(L"vb_insting");
      const HWND box = show_setup_box(
          GetHWND(),
          [this](int answer) {
            if (answer == 0) start_install();
            else Close(0);
          },
          setup_text(L"STRID_DESK_UPDATE_TIPS"), L"", setup_text(L"STRID_DESK_INST_TITLE"),
          setup_text(L"STRID_DESK_OK"), setup_text(L"STRID_DESK_CANCLE"));
      // Without the box nobody can agree to replace the older product, so nothing is installed.
      if (!box) Close(0);
    } else {
      start_install();
    }
    return;
  }
  select_page(L"vb_inst");
  set_install_dir(request_.install_dir);
  if (ui::Control* c = FindControl(L"btn_inst")) c->AttachClick([this](const ui::EventArgs&) {
      start_install();
      return true;
    });
  if (ui::Control* c = FindControl(L"btn_browse")) c->AttachClick([this](const ui::EventArgs&) {
      browse_install_dir();
      return true;
    });
  if (ui::Control* c = FindControl(L"btn_agreement")) c->AttachClick([this](const ui::EventArgs&) {
      system_->open_page(terms_url());
      return true;
    });
}

void install_wnd::set_install_dir(const std::wstring& dir) {
  request_.install_dir = dir;
  if (ui::Control* path = FindControl(L"re_path")) {
    path->SetText(dir);
    path->SetToolTipText(dir);
  }
}

void install_wnd::browse_install_dir() {
  const std::wstring parent = frame::browse_for_folder(GetHWND());
  // A cancelled picker gives an empty path; this, or a choice that is not a folder, leaves the
  // former folder in place.
  if (parent.empty() || !is_folder(parent)) return;
  set_install_dir(picked_install_dir(parent));
}

bool install_wnd::start_install() {
  // The worker still counts as started after its work has ended, so a second click gets false,
  // even one made before the page changes.
  if (worker_.started()) return false;
  auto reporter = std::make_shared<window_reporter>(GetHWND());
  auto job = std::make_shared<install_job>(request_, *system_, *reporter);
  job_ = job;
  // The job is given the system and the reporter as plain objects, not as shared pointers, so the
  // lambda holds both to keep them alive while the job runs.
  std::shared_ptr<Isetup_system> system = system_;
  return worker_.start([job, reporter, system] { job->run(); });
}

std::wstring install_wnd::error_detail(int status) {
  if (status != status_put_back_failed || !job_) return {};
  // The job ends soon after this status, and only then is its list of held files complete.
  worker_.wait();
  const std::wstring held = held_files_text(job_->held_files(), setup_text(L"STRID_DESK_INST_HELD_BY"),
                                            setup_text(L"STRID_DESK_INST_HELD"));
  return held.empty() ? held : L"\n\n" + held;
}

void install_wnd::finish_notice(std::wstring& big_text, std::wstring& small_text) {
  // Both texts stay empty when no registration error was noted, and on_status then closes without
  // a box.
  if (!registration_incomplete_) return;
  big_text = setup_text(L"STRID_DESK_INST_INCOMPLETE");
  small_text = setup_text(L"STRID_DESK_INST_ERROR_REGISTER");
}

// ---------------------------------------------------------------------------------------------------------------
// Remover

remover_wnd::remover_wnd(std::wstring install_dir, removal_facts facts, std::shared_ptr<Isetup_system> system,
                         setup_worker& worker)
    : setup_wnd(std::move(system), worker), install_dir_(std::move(install_dir)), facts_(std::move(facts)) {}

remover_wnd* remover_wnd::create(std::wstring install_dir, removal_facts facts, std::shared_ptr<Isetup_system> system,
                                 setup_worker& worker) {
  return create_shown(new remover_wnd(std::move(install_dir), std::move(facts), std::move(system), worker));
}

void remover_wnd::InitWindow() {
  init_common(k_remover_icon, L"pg_removering");
  select_page(L"vb_remover");
  if (ui::Control* c = FindControl(L"btn_remover")) c->AttachClick([this](const ui::EventArgs&) {
      start_uninstall();
      return true;
    });
  if (ui::Control* c = FindControl(L"btn_try")) c->AttachClick([this](const ui::EventArgs&) {
      Close(0);
      return true;
    });
}

bool remover_wnd::start_uninstall() {
  if (worker_.started()) return false;
  auto reporter = std::make_shared<window_reporter>(GetHWND());
  auto job = std::make_shared<removal_job>(install_dir_, facts_, *system_, *reporter);
  // Shared by the window and the worker: the result is stored when run returns, and finish_notice
  // reads it after on_status has waited. The lambda's own pointer keeps the target of that write
  // alive even if the window is gone.
  auto report = std::make_shared<removal_report>();
  report_ = report;
  std::shared_ptr<Isetup_system> system = system_;
  return worker_.start([job, reporter, report, system] { *report = job->run(); });
}

void remover_wnd::finish_notice(std::wstring& big_text, std::wstring& small_text) {
  // A null report means that no removal was started, and then there is nothing to tell.
  if (!report_ || report_->complete()) return;
  big_text = setup_text(L"STRID_DESK_REMOVE_INCOMPLETE");
  small_text = setup_text(L"STRID_DESK_REMOVE_LEFT") + L"\n" + report_->text();
  if (report_->can_run_again) small_text += L"\n\n" + setup_text(L"STRID_DESK_REMOVE_RETRY");
}

}  // namespace setup
