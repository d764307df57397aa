#include "setup/setup_app.h"

#include <shellapi.h>

#include <memory>

#include "frame/app_paths.h"
#include "frame/system_info.h"
#include "frame/ui_start.h"
#include "setup/install_job.h"
#include "setup/install_paths.h"
#include "setup/payload.h"
#include "setup/registration.h"
#include "setup/removal.h"
#include "setup/remover_finish.h"
#include "setup/running_copies.h"
#include "setup/setup_options.h"
#include "setup/setup_status.h"
#include "setup/setup_system.h"
#include "setup/setup_ui.h"
#include "setup/setup_worker.h"
#include "setup/setup_wnd.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/module.h"

namespace setup {
namespace {

// One run of a setup program. At the start: its own version and the user's locale, the toolkit on the setup
// archive in that locale's language, the options, OLE. At the end: the wait for the work (the process never ends
// in the middle of it), the toolkit's end.
class setup_run : public win::app_module {
 public:
  explicit setup_run(HINSTANCE instance) {
    init(instance);
    version = frame::file_version(frame::module_path());
    locale = frame::user_locale_name();
    init_setup_ui(locale);
    options = parse_setup_command_line(::GetCommandLineW());
  }
  ~setup_run() override {
    worker.wait();
    frame::uninit_ui();
    term();
  }

  std::wstring version;
  std::wstring locale;
  setup_options options;
  std::shared_ptr<system_services> system = std::make_shared<system_services>();
  setup_worker worker;

 private:
  win::ole_init ole_;
};

// How long the finisher waits for the first remover (which itself waits only for its copy, which is done).
constexpr DWORD k_finish_wait_ms = 10 * 60 * 1000;

bool setup_window_exists() { return ::FindWindowW(k_setup_window_class, nullptr) != nullptr; }

}  // namespace

std::wstring remover_copy_path() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return {};
  return join_path(temp, k_remover_exe);
}

bool remover_hands_over(const std::wstring& own_path, const std::wstring& copy_path) {
  if (own_path.empty() || copy_path.empty()) return false;
  const std::wstring a = long_full_path(own_path);
  const std::wstring b = long_full_path(copy_path);
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) != CSTR_EQUAL;
}

std::wstring copy_arguments(const std::wstring& tail, const std::wstring& own_path) {
  const setup_options given = parse_setup_command_line(L"remover.exe " + tail);
  // A folder named is taken against the current folder now: the copy runs in another one.
  const std::wstring named = given.install_dir_option();
  const std::wstring folder = named.empty() ? folder_of_file(own_path) : named;
  if (folder.empty() || (!named.empty() && given.i == named)) return tail;
  // The last -i is the one read.
  return (tail.empty() ? L"" : tail + L" ") + L"-i" + quoted_folder_argument(folder);
}

int handed_over_exit_code(bool silent, HANDLE copy_process) {
  if (!silent) return k_exit_removed;
  // Without the copy's process its outcome is unknown, which is no success.
  if (!copy_process) return k_exit_removal_incomplete;
  DWORD code = k_exit_removal_incomplete;
  if (::WaitForSingleObject(copy_process, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(copy_process, &code))
    return k_exit_removal_incomplete;
  return static_cast<int>(code);
}

int run_installer(HINSTANCE instance) {
  setup_run r(instance);
  install_request request;
  request.named_dir = r.options.install_dir_option();
  request.install_dir = find_install_dir(request.named_dir);
  request.portable = r.options.is_portable();
  request.version = r.version;
  request.payload = find_payload();
  request.native_64bit = frame::is_native_64bit(::GetCurrentProcess());
  if (r.options.is_silent()) {
    error_tracker silent;
    return install_job(request, *r.system, silent).run();
  }
  if (!setup_window_exists() && install_wnd::create(request, r.system, r.worker)) r.run();
  return 0;
}

int run_remover(HINSTANCE instance) {
  const setup_options start = parse_setup_command_line(::GetCommandLineW());
  const std::wstring copy = remover_copy_path();
  const std::wstring own = frame::module_path();
  // What the command line names is taken against the folder it was started in. Then the remover leaves that
  // folder, which may be the install folder (the Start menu's link starts it there): a folder that is a running
  // program's current folder cannot be deleted. Its copy and its finisher start outside it too.
  const std::wstring named = start.install_dir_option();
  const std::wstring tail = copy_arguments(command_line_tail(::GetCommandLineW()), own);
  const std::wstring outside = folder_of_file(copy);
  if (!outside.empty()) ::SetCurrentDirectoryW(outside.c_str());
  // The finisher a copy started to delete the first remover's file once that has ended (remover_finish.h).
  if (start.is_finish()) return run_remover_finisher(start, k_finish_wait_ms);
  if (remover_hands_over(own, copy) && ::CopyFileW(own.c_str(), copy.c_str(), FALSE)) {
    // The copy gets the arguments as this start got them, and this remover's folder when they name none.
    SHELLEXECUTEINFOW run_copy{};
    run_copy.cbSize = sizeof(run_copy);
    run_copy.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    run_copy.lpFile = copy.c_str();
    run_copy.lpParameters = tail.empty() ? nullptr : tail.c_str();
    run_copy.lpDirectory = outside.empty() ? nullptr : outside.c_str();
    run_copy.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&run_copy)) {
      win::unique_handle process(run_copy.hProcess);
      return handed_over_exit_code(start.is_silent(), process.get());
    }
  }

  setup_run r(instance);
  // A remover that could not hand over works on its own folder too, unless it is the copy. A folder named so is
  // worked on or refused, never replaced by another.
  const std::wstring folder = named.empty() && remover_hands_over(own, copy) ? folder_of_file(own) : named;
  removal_facts facts = system_removal_facts();
  facts.folder_named = !folder.empty();
  const std::wstring install_dir = find_install_dir(folder);
  if (r.options.is_silent()) {
    error_tracker silent;
    const removal_report report = removal_job(install_dir, facts, *r.system, silent).run();
    if (report.refused) return report.refused;
    return report.complete() ? k_exit_removed : k_exit_removal_incomplete;
  }
  if (!setup_window_exists() && remover_wnd::create(install_dir, facts, r.system, r.worker)) r.run();
  return 0;
}

}  // namespace setup
