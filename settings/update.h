#pragma once
// The update window ("_cls_update_", skin "update/update.xml"): asks the maker's site for the newest release,
// tells whether a newer version exists, and on request downloads its installer into the cache folder and starts
// it, but only once the file's size and SHA-256 match the release.
//
// Pages of "tb_update": "vfinding" while the check runs, then "vfindok" (a newer version, "btn_update" downloads
// it, "btn_known" closes), or "vfindno" (up to date, or the check failed: the page says which), and "vdownload"
// while the installer downloads (it says so when the download or the check of the file failed, and nothing runs;
// its "btn_retry" then tries the download again). A window opened silently stays hidden during the check and is
// shown only for a newer version that the user has not dismissed; otherwise it closes unseen. A window opened
// visibly (or shown by a visible opening while its silent check ran) always shows its result, a failure too. Closing with "closebtn" while a newer version is offered remembers
// that version as dismissed ("update_close_ver"); the silent check then stays quiet for it.
//
// The requests run on the window's own HTTP queue, which lives from WM_CREATE to WM_DESTROY; the download goes to
// a new file of its own ("setup-….exe") that is deleted again when anything fails. The cache folder may lie on a
// share: that file is made, checked and started (and deleted) on a thread of its own, never on the window's, which
// hears the outcome by a posted message; a window closed meanwhile leaves nothing behind and starts nothing.
#include "frame/http_queue.h"  // first: winsock2.h before windows.h

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "settings/release_info.h"
#include "ui/window_impl_base.h"

namespace ui {
class Progress;
class TabBox;
}  // namespace ui

namespace settings {

struct installer_job;

inline constexpr wchar_t k_update_wnd_class[] = L"_cls_update_";
// Where the dismissed version is kept (HKEY_CURRENT_USER).
inline constexpr wchar_t k_update_key[] = L"Software\\Tessarine\\update";
inline constexpr wchar_t k_update_close_ver[] = L"update_close_ver";

class update : public ui::WindowImplBase {
 public:
  // Close codes: "btn_known", a silent check with nothing to show, and a started installer close with 1; the
  // toolkit's close button with IDCLOSE (8).
  static constexpr UINT kCloseDone = 1;
  // The answer of the installer's file work (wParam: its token), posted by its thread.
  static constexpr UINT kMsgInstallerAnswer = WM_APP + 0x50;

  // `visible`: opened visibly (the about page), not by the silent start-up check.
  explicit update(bool visible = false) : visible_(visible) {}
  // A visible opening found this (silent) window open: from now on it shows its result.
  void set_visible() { visible_ = true; }

  std::wstring GetWindowClassName() const override { return k_update_wnd_class; }
  UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
  std::wstring GetSkinFolder() override { return L"update"; }
  std::wstring GetSkinFile() override { return L"update.xml"; }
  void InitWindow() override;
  void Close(UINT code) override;

  // Asks for the release description (run once from InitWindow).
  void check();
  // Completion of the check.
  void on_release(const std::shared_ptr<curlpp::EasyEx>& request);
  // Downloads the offered release ("btn_update", and "btn_retry" after a failed download).
  void download();
  // Completion of the download: checks the file and starts it.
  void run_installer(const std::shared_ptr<curlpp::EasyEx>& request);

  // The offered release (empty until a check found a newer one).
  const release_info& offered() const { return offered_; }
  // The file the download went to (empty before a download, and again once a failed one was deleted); the last
  // one made, kept after it went.
  const std::wstring& installer_path() const { return installer_path_; }
  const std::wstring& last_installer_path() const { return last_installer_path_; }
  // The download's time limit for an installer of `bytes`: in proportion to its size, never under a floor.
  static long download_time_limit(std::uint64_t bytes);
  // The rule the next download's time limit follows (download_time_limit; tests shorten it).
  void set_download_time_rule(std::function<long(std::uint64_t)> rule) { time_rule_ = std::move(rule); }
  // Whether the window shows its result (opened visibly, or shown by a visible opening).
  bool visible() const { return visible_; }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void select_page(const wchar_t* name);
  // The page for a check's result; a silent window is then shown or closed.
  void show_check_result(check_result result);
  void show_download_failure(const wchar_t* text_id);
  // A new empty file of a unique name in the cache folder (made when missing); empty on failure. Any thread.
  static std::wstring reserve_installer_path();
  // The download's request into the reserved file.
  void start_download();
  // Hands `job` to a thread of its own.
  void run_installer_job(std::shared_ptr<installer_job> job);
  // The answer of the file work whose token is `token`, once it is there.
  void take_installer_answer(WPARAM token);
  // The downloaded file goes (on a thread of its own); the window forgets it.
  void delete_installer();

  ui::TabBox* tabs_ = nullptr;
  ui::Progress* download_progress_ = nullptr;
  ui::Progress* check_progress_ = nullptr;
  curlpp::SemphoreHttp queue_;
  release_info offered_;
  std::wstring installer_path_;
  std::wstring last_installer_path_;
  std::shared_ptr<installer_job> installer_job_;  // the file work under way (null: none)
  std::uint64_t installer_jobs_ = 0;
  std::wstring page_;  // the selected page of "tb_update"
  bool visible_ = false;
  bool download_started_ = false;  // a download runs, or ran and started the installer
  bool installer_started_ = false;
  std::function<long(std::uint64_t)> time_rule_ = &update::download_time_limit;
};

}  // namespace settings
