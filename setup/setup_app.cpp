#include "setup/setup_app.h"

#include <shellapi.h>

#include <memory>

#include "frame/app_paths.h"
#include "frame/system_info.h"
#include "frame/ui_start.h"
#include "setup/install_job.h"
#include "setup/install_paths.h"
#include "setup/payload.h"
#include "setup/removal.h"
#include "setup/running_copies.h"
#include "setup/setup_options.h"
#include "setup/setup_status.h"
#include "setup/setup_system.h"
#include "setup/setup_ui.h"
#include "setup/setup_worker.h"
#include "setup/setup_wnd.h"
#include "win/com.h"
#include "win/module.h"

namespace setup {
namespace {

// What both programs read at start.
struct setup_module : win::app_module {
  std::wstring version;  // own file version
  std::wstring locale;
  setup_options options;

  void init_app_info() {
    version = frame::file_version(frame::module_path());
    locale = frame::user_locale_name();
  }
};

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

int run_installer(HINSTANCE instance) {
  setup_module m;
  m.init(instance);
  m.init_app_info();
  init_setup_ui(m.locale);
  m.options = parse_setup_command_line(::GetCommandLineW());
  win::ole_init ole;

  auto system = std::make_shared<system_services>();
  setup_worker worker;
  install_request request;
  request.install_dir = find_install_dir(m.options.install_dir_option());
  request.portable = m.options.is_portable();
  request.version = m.version;
  request.payload = find_payload();
  request.native_64bit = frame::is_native_64bit(::GetCurrentProcess());

  int code = 0;
  if (m.options.is_silent()) {
    error_tracker silent;
    code = install_job(request, *system, silent).run();
  } else if (!setup_window_exists() && install_wnd::create(request, system, worker)) {
    m.run();
  }
  worker.wait();
  frame::uninit_ui();
  m.term();
  return code;
}

int run_remover(HINSTANCE instance) {
  const std::wstring copy = remover_copy_path();
  const std::wstring own = frame::module_path();
  if (remover_hands_over(own, copy) && ::CopyFileW(own.c_str(), copy.c_str(), FALSE)) {
    // The copy gets the arguments exactly as this start got them.
    const std::wstring tail = command_line_tail(::GetCommandLineW());
    const HINSTANCE started = ::ShellExecuteW(nullptr, nullptr, copy.c_str(), tail.empty() ? nullptr : tail.c_str(),
                                              nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(started) > 32) return 0;
  }

  setup_module m;
  m.init(instance);
  m.init_app_info();
  init_setup_ui(m.locale);
  m.options = parse_setup_command_line(::GetCommandLineW());
  win::ole_init ole;

  auto system = std::make_shared<system_services>();
  setup_worker worker;
  const std::wstring install_dir = find_install_dir(m.options.install_dir_option());
  int code = 0;
  if (m.options.is_silent()) {
    error_tracker silent;
    const removal_report report = removal_job(install_dir, system_removal_facts(), *system, silent).run();
    code = report.complete() ? k_exit_removed : k_exit_removal_incomplete;
  } else if (!setup_window_exists() &&
             remover_wnd::create(install_dir, system_removal_facts(), system, worker)) {
    m.run();
  }
  worker.wait();
  frame::uninit_ui();
  m.term();
  return code;
}

}  // namespace setup
