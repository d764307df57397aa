#include "settings/update.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <mutex>
#include <thread>
#include <utility>

#include "frame/app_paths.h"
#include "frame/file_digest.h"
#include "frame/module.h"
#include "frame/ui_start.h"
#include "settings/update_wnd.h"
#include "ui/box.h"
#include "ui/controls.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/own_messages.h"
#include "win/registry.h"
#include "win/wait_guard.h"

namespace settings {

namespace {

constexpr UINT kIconResource = 107;
// The check: a description of a few kilobytes.
constexpr long k_check_time_limit_seconds = 60;
// The download: at least 16 KiB a second on average, and never less than ten minutes.
constexpr std::uint64_t k_download_min_bytes_per_second = 16 * 1024;
constexpr long k_download_time_floor_seconds = 600;

std::wstring read_dismissed_version() {
  win::reg_key key;
  std::wstring text;
  if (!key.open(HKEY_CURRENT_USER, k_update_key, KEY_READ) || !key.query_string(k_update_close_ver, text)) return {};
  return text;
}

void write_dismissed_version(const std::wstring& version) {
  win::reg_key key;
  if (key.create(HKEY_CURRENT_USER, k_update_key)) key.set_string(k_update_close_ver, version);
}

void show_progress(ui::Progress* bar, const curlpp::EasyEx::progress_record& progress) {
  const double total = std::get<0>(progress);
  if (bar && total > 0) bar->SetValue(std::get<1>(progress) / total * 100.0);
}

// The update window of this process (another process's window is no concern of this one), or null; one that is
// closing already (hidden, its WM_CLOSE posted) only with `closing_too`.
HWND find_own_update_window(bool closing_too) {
  for (HWND h = ::FindWindowExW(nullptr, nullptr, k_update_wnd_class, nullptr); h;
       h = ::FindWindowExW(nullptr, h, k_update_wnd_class, nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(h, &pid);
    if (pid != ::GetCurrentProcessId()) continue;
    if (ui::Window* w = ui::Window::FromHWND(h); w && w->IsClosing() && !closing_too) continue;
    return h;
  }
  return nullptr;
}

void set_control_text(ui::Window& window, const wchar_t* name, const std::wstring& text) {
  if (ui::Control* c = window.FindControl(name)) c->SetText(text);
}

// A file of the cache folder removed on a thread of its own (the folder may lie on a share).
void remove_file_later(const std::wstring& path) {
  if (path.empty()) return;
  std::thread([path] { ::DeleteFileW(path.c_str()); }).detach();
}

}  // namespace

// The installer's file work, shared with the thread that does it: making its file, or checking the downloaded one
// and starting it. Its answer is posted to the window with the token.
struct installer_job {
  enum class kind { reserve, check };
  kind what = kind::reserve;
  std::uint64_t token = 0;
  HWND window = nullptr;
  std::wstring path;  // made by a reservation (empty: none could be); checked and started by a check
  // What a check compares, and how it starts the installer.
  std::uint64_t size = 0;
  std::string sha256;
  // What it found.
  bool started = false;
  const wchar_t* failure = nullptr;  // the text of a failed check or start
  std::mutex lock;
  bool done = false;
  bool abandoned = false;  // the window went first: nothing is answered, and what the work made and did not start goes

  // The thread's end: the answer to the window, or, when it went, the file removed unless the installer runs.
  void finish() {
    std::lock_guard<std::mutex> l(lock);
    done = true;
    if (!abandoned) {
      win::post_own(window, update::kMsgInstallerAnswer, static_cast<WPARAM>(token), 0);
    } else if (!started && !path.empty()) {
      ::DeleteFileW(path.c_str());
    }
  }
  bool window_gone() {
    std::lock_guard<std::mutex> l(lock);
    return abandoned;
  }
};

// ---- opening ----

HWND update_opener::open(HWND parent, bool show) {
  if (!show && opened_) return nullptr;
  opened_ = true;
  if (HWND existing = find_own_update_window(false)) {
    if (show)
      if (auto* open = dynamic_cast<update*>(ui::Window::FromHWND(existing))) open->set_visible();
    ::ShowWindow(existing, SW_SHOW);
    ::SetForegroundWindow(existing);
    return existing;
  }
  auto* window = new update(show);
  const std::weak_ptr<void> alive = window->GetWeakFlag();
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | (show ? WS_VISIBLE : 0);
  // Owned by nobody: a download goes on when the window it was asked from (the settings window) closes.
  HWND hwnd = window->Create(nullptr, frame::lang_string(L"STRID_DESK_UPDATE"), style, 0, true);
  if (!hwnd) {
    if (!alive.expired()) delete window;  // it never got as far as its final message
    return nullptr;
  }
  if (!alive.expired() && ::IsWindow(hwnd)) {
    RECT over{};
    if (parent && ::IsWindowVisible(parent) && ::GetWindowRect(parent, &over)) {
      window->CenterOnWorkAreaOf(POINT{(over.left + over.right) / 2, (over.top + over.bottom) / 2});
    } else {
      window->CenterWindow();
    }
  }
  return ::IsWindow(hwnd) ? hwnd : nullptr;
}

HWND open_update_wnd(HWND parent, bool show) {
  static update_opener opener;
  return opener.open(parent, show);
}

void close_update_wnd() {
  while (HWND hwnd = find_own_update_window(true)) {
    if (!::DestroyWindow(hwnd)) break;
  }
}

// ---- the window ----

LRESULT update::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    queue_.Start();  // before the layout: InitWindow queues the check
  } else if (msg == WM_DESTROY) {
    // No completion or progress reaches this object after the queue stopped.
    queue_.Stop();
    std::wstring left = installer_started_ ? std::wstring() : installer_path_;
    if (const std::shared_ptr<installer_job> job = std::exchange(installer_job_, nullptr)) {
      std::lock_guard<std::mutex> l(job->lock);
      if (!job->done) {
        job->abandoned = true;  // its thread removes what it made and did not start
        left.clear();
      } else if (job->what == installer_job::kind::reserve) {
        left = job->path;  // made, its answer not taken yet
      } else {
        left.clear();  // a check removed the file it did not start
      }
    }
    installer_path_.clear();
    remove_file_later(left);
  } else if (msg == kMsgInstallerAnswer) {
    take_installer_answer(wparam);
    return 0;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void update::InitWindow() {
  SetIcon(kIconResource);
  if (ui::Control* feedback = FindControl(L"btn_feedback")) {
    feedback->AttachClick([this](const ui::EventArgs&) {
      ::ShellExecuteW(GetHWND(), L"open", frame::make_contact_url().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return true;
    });
  }
  tabs_ = dynamic_cast<ui::TabBox*>(FindControl(L"tb_update"));
  check_progress_ = dynamic_cast<ui::Progress*>(FindControl(L"pg_finding"));
  download_progress_ = dynamic_cast<ui::Progress*>(FindControl(L"pg_download"));
  for (const wchar_t* name : {L"btn_update", L"btn_retry"}) {
    if (ui::Control* button = FindControl(name)) {
      button->AttachClick([this](const ui::EventArgs&) {
        download();
        return true;
      });
    }
  }
  for (const wchar_t* name : {L"btn_known", L"btn_ok"}) {
    if (ui::Control* button = FindControl(name)) {
      button->AttachClick([this](const ui::EventArgs&) {
        Close(kCloseDone);
        return true;
      });
    }
  }
  set_control_text(*this, L"lb_ver", frame::lang_format(L"STRID_DESK_UPDATE_NO_TIP", frame::app_module().version));
  check();
}

void update::select_page(const wchar_t* name) {
  page_ = name;
  if (tabs_) tabs_->SelectItem(std::wstring(name), false);
}

void update::check() {
  select_page(L"vfinding");
  std::shared_ptr<curlpp::EasyEx> request = curlpp::EasyEx::Make();
  if (request && request->SetUrl(release_url())) {
    request->SetHttpsOnly(true);
    request->SetMaxBodySize(k_max_release_description);
    request->SetTimeLimit(k_check_time_limit_seconds);
    request->SetCallbacks([this](void*, std::shared_ptr<curlpp::EasyEx> r) { on_release(r); },
                          [this](void*, std::shared_ptr<curlpp::EasyEx::progress_record> p) {
                            show_progress(check_progress_, *p);
                          });
    if (queue_.AddTask(request)) return;
  }
  show_check_result(check_result::failed);
}

void update::on_release(const std::shared_ptr<curlpp::EasyEx>& request) {
  std::string body;
  request->ResponseText(body);
  const bool completed = request->ResultCode() == 0 && request->HttpStatus() == 200;
  release_info found;
  const check_result result =
      judge_release(completed, body, release_member(), frame::app_module().version, found);
  if (result == check_result::newer) offered_ = found;
  show_check_result(result);
}

void update::show_check_result(check_result result) {
  if (result == check_result::newer) {
    set_control_text(*this, L"lb_newver", frame::lang_format(L"STRID_DESK_UPDATE_FOUND", offered_.ver));
    select_page(L"vfindok");
  } else {
    const bool failed = result == check_result::failed;
    set_control_text(*this, L"lb_result",
             frame::lang_string(failed ? L"STRID_DESK_UPDATE_CHECK_FAILED" : L"STRID_DESK_UPDATE_LATEST"));
    set_control_text(*this, L"lb_result_tip", failed ? frame::lang_string(L"STRID_DESK_UPDATE_CHECK_FAILED_TIP") : L"");
    select_page(L"vfindno");
  }
  // Decided by how the window was opened, not by whether it is visible yet: a check that could not even be queued
  // ends inside WM_CREATE, before a visibly opened window is shown.
  if (visible_) return;  // it stays on its page
  if (silent_check_shows(result, offered_.ver, read_dismissed_version())) {
    ::ShowWindow(GetHWND(), SW_SHOWNORMAL);
    ::SetForegroundWindow(GetHWND());
  } else {
    Close(kCloseDone);
  }
}

std::wstring update::reserve_installer_path() {
  const std::wstring folder = frame::app_cache_path();
  if (folder.empty()) return {};
  win::note_wait("file write", folder);
  ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);  // an existing folder is fine
  for (int attempt = 0; attempt < 8; ++attempt) {
    GUID guid{};
    wchar_t text[64] = {};
    if (FAILED(::CoCreateGuid(&guid)) || !::StringFromGUID2(guid, text, 64)) return {};
    const std::wstring path = frame::app_cache_path((std::wstring(L"setup-") + text + L".exe").c_str());
    if (path.empty()) return {};
    win::unique_handle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return path;
    if (::GetLastError() != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

void update::delete_installer() {
  remove_file_later(installer_path_);
  installer_path_.clear();
}

void update::run_installer_job(std::shared_ptr<installer_job> job) {
  job->token = ++installer_jobs_;
  job->window = GetHWND();
  installer_job_ = job;
  std::thread([job] {
    if (job->what == installer_job::kind::reserve) {
      job->path = reserve_installer_path();
      job->finish();
      return;
    }
    // Read through a handle that lets nobody write or delete the file, kept open until the installer has
    // started: what runs is what was checked.
    win::unique_handle file(::CreateFileW(job->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string digest;
    std::uint64_t size = 0;
    if (!file || !frame::sha256_of_file(file.get(), digest, size) || size != job->size || digest != job->sha256) {
      job->failure = L"STRID_DESK_UPDATE_DOWNLOAD_FAILED";
    } else if (!job->window_gone()) {
      // Where it installs: this copy's own folder when it is not the registered one (the registered folder is
      // compared as the disk names it, which may wait for a share).
      const std::wstring parameters = installer_parameters(frame::is_portable_run(), frame::module_dir_path());
      // The shell starts it from this thread (it may ask the user to let it run, over the window).
      win::com_init com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      SHELLEXECUTEINFOW run{};
      run.cbSize = sizeof(run);
      run.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
      run.hwnd = job->window;
      run.lpFile = job->path.c_str();
      run.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
      run.nShow = SW_SHOWNORMAL;
      job->started = ::ShellExecuteExW(&run) != FALSE;
      if (!job->started) job->failure = L"STRID_DESK_UPDATE_START_FAILED";
    }
    file.reset();
    if (job->failure) ::DeleteFileW(job->path.c_str());
    job->finish();
  }).detach();
}

void update::take_installer_answer(WPARAM token) {
  // Only the answer of the work under way, once it is there: a post of anyone else changes nothing.
  if (!installer_job_ || installer_job_->token != static_cast<std::uint64_t>(token)) return;
  {
    std::lock_guard<std::mutex> l(installer_job_->lock);
    if (!installer_job_->done) return;
  }
  const std::shared_ptr<installer_job> job = std::move(installer_job_);
  if (job->what == installer_job::kind::reserve) {
    installer_path_ = last_installer_path_ = job->path;
    start_download();
    return;
  }
  if (job->started) {
    installer_started_ = true;
    Close(kCloseDone);
    return;
  }
  installer_path_.clear();  // the check removed it
  show_download_failure(job->failure ? job->failure : L"STRID_DESK_UPDATE_DOWNLOAD_FAILED");
}

long update::download_time_limit(std::uint64_t bytes) {
  const std::uint64_t seconds = bytes / k_download_min_bytes_per_second;
  return seconds < static_cast<std::uint64_t>(k_download_time_floor_seconds) ? k_download_time_floor_seconds
         : seconds > 0x7FFFFFFF                                              ? 0x7FFFFFFF
                                                                              : static_cast<long>(seconds);
}

void update::download() {
  if (offered_.download.empty() || download_started_) return;
  download_started_ = true;
  // A new try after a failed one starts afresh.
  set_control_text(*this, L"lb_download", frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOADING"));
  set_control_text(*this, L"lb_download_tip", L"");
  if (ui::Control* retry = FindControl(L"btn_retry")) retry->SetVisible(false);
  if (download_progress_) download_progress_->SetValue(0);
  select_page(L"vdownload");
  // Its file is made first, off the window's thread; the request follows when it is there.
  auto job = std::make_shared<installer_job>();
  job->what = installer_job::kind::reserve;
  run_installer_job(std::move(job));
}

void update::start_download() {
  std::shared_ptr<curlpp::EasyEx> request = curlpp::EasyEx::Make();
  if (!installer_path_.empty() && request && request->SetUrl(offered_.download)) {
    request->SetHttpsOnly(true);
    request->SetMaxBodySize(offered_.size);  // stops past the size the release gives
    request->SetTimeLimit(time_rule_(offered_.size));  // a stalled download ends and is told
    request->SetFileName(installer_path_);
    request->SetCallbacks([this](void*, std::shared_ptr<curlpp::EasyEx> r) { run_installer(r); },
                          [this](void*, std::shared_ptr<curlpp::EasyEx::progress_record> p) {
                            show_progress(download_progress_, *p);
                          });
    if (queue_.AddTask(request)) return;
  }
  delete_installer();
  show_download_failure(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED");
}

void update::show_download_failure(const wchar_t* text_id) {
  download_started_ = false;  // "update now" may try again
  set_control_text(*this, L"lb_download", frame::lang_string(text_id));
  set_control_text(*this, L"lb_download_tip", frame::lang_string(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED_TIP"));
  if (ui::Control* retry = FindControl(L"btn_retry")) retry->SetVisible(true);
  select_page(L"vdownload");
}

void update::run_installer(const std::shared_ptr<curlpp::EasyEx>& request) {
  if (request->ResultCode() != 0 || request->HttpStatus() != 200) {
    delete_installer();
    show_download_failure(L"STRID_DESK_UPDATE_DOWNLOAD_FAILED");
    return;
  }
  // Checked against the release and started off the window's thread; the window closes once it runs.
  auto job = std::make_shared<installer_job>();
  job->what = installer_job::kind::check;
  job->path = installer_path_;
  job->size = offered_.size;
  job->sha256 = offered_.sha256;
  run_installer_job(std::move(job));
}

void update::Close(UINT code) {
  if (IsClosing()) return;
  HWND owner = GetHWND() ? ::GetWindow(GetHWND(), GW_OWNER) : nullptr;
  if (owner && ::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId()) {
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
  }
  // Only the close button on the offer dismisses that version; not after a download was tried.
  if (code == IDCLOSE && page_ == L"vfindok" && !download_started_ && !offered_.ver.empty()) {
    write_dismissed_version(offered_.ver);
  }
  WindowImplBase::Close(code);
}

}  // namespace settings
