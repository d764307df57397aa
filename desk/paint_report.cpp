/*
 * Decides when the start's icons count as painted by waiting for a lull, since no single event
 * marks the end. Requests, final answers, the listing and the organise's end all note traffic,
 * which keeps one quiet timer going; once a full quiet period has passed, the conditions are
 * checked and the signal is given once. Only then are new files awaited, and a second timer marks
 * their items.
 */
#include "desk/paint_report.h"

#include "desk/bench_probe.h"
#include "items/app_data.h"
#include "xlib/xwnd.h"

namespace desk {

void paint_report::step(const char* point) { bench_probe::mark(point); }

void paint_report::icon_asked() {
  if (asked_++ == 0) step("first icon asked");
  note_traffic();
}

void paint_report::icon_answered(bool last_pass) {
  if (!any_answer_) {
    any_answer_ = true;
    step("first icon answered");
  }
  if (!last_pass) return;
  ++answered_;
  note_traffic();
}

void paint_report::icon_delivered(const std::wstring& path) {
  if (!new_items_.awaits_any()) return;
  // After the paints this answer queued (and those of the answers that come with it).
  if (new_items_.icon_delivered(path_hash(path))) owner_.set_timer(kNewItemTimer, 1);
}

void paint_report::desktop_listed() {
  listed_ = true;
  note_traffic();
}

void paint_report::organise_done() {
  if (!organise_pending_) return;
  organise_pending_ = false;  // the boxes the start's organise filled are painted next
  step("organised");
  note_traffic();
}

void paint_report::file_came(std::uint64_t hash) {
  // An unarmed run never sets reported_, so it awaits no files either.
  if (reported_) new_items_.await(hash);
}

bool paint_report::on_timer(UINT id) {
  if (id == kNewItemTimer) {
    owner_.kill_timer(kNewItemTimer);
    if (HWND host = owner_.get_host()) ::UpdateWindow(host);
    for (std::size_t n = new_items_.take_painted(); n > 0; --n) bench_probe::mark_item_painted();
    return true;
  }
  if (id != kQuietTimer) return false;
  owner_.kill_timer(kQuietTimer);
  quiet_timer_armed_ = false;
  // Traffic does not restart a running timer: if the last came 200 ms into the wait, quiet is
  // about 100 here and the timer is set for the other 200. Unsigned subtraction survives a tick
  // count wrap.
  const DWORD quiet = ::GetTickCount() - last_traffic_;
  if (quiet < kQuietMs) {
    owner_.set_timer(kQuietTimer, kQuietMs - quiet);
    quiet_timer_armed_ = true;
  } else {
    check();
  }
  return true;
}

void paint_report::note_traffic() {
  if (!armed_ || reported_) return;
  last_traffic_ = ::GetTickCount();
  if (quiet_timer_armed_) return;
  owner_.set_timer(kQuietTimer, kQuietMs);
  quiet_timer_armed_ = true;
}

void paint_report::check() {
  if (!armed_ || reported_ || !listed_ || organise_pending_) return;
  if (answered_ < asked_ || asked_ == 0) return;
  // Paint what is pending now; a paint that asks for more icons postpones the report.
  if (HWND host = owner_.get_host()) ::UpdateWindow(host);
  // Requests made during that paint have already set the quiet timer again through note_traffic,
  // so returning loses nothing.
  if (answered_ < asked_) return;
  reported_ = true;
  bench_probe::mark_all_painted();
}

}  // namespace desk
