#pragma once
// paint_report: what the benchmark sees of the desktop's container. The container tells it what happens (the
// steps of the start, icons asked for and answered, files that come and go, icons delivered); it passes the steps
// on as points of the breakdown (bench_probe::mark) and gives the two signals: once, every icon the start's boxes
// asked for is painted (the desktop listed, the start's organise done, and icons quiet for kQuietMs); and each new
// file's item painted in its box. Without a benchmark run (`armed` false) the signals are never given.
#include <windows.h>

#include <cstdint>
#include <string>

#include "desk/new_item_report.h"

class xwnd;

namespace desk {

class paint_report {
 public:
  // The owner's timers this report uses.
  static constexpr UINT kQuietTimer = 9;
  static constexpr UINT kNewItemTimer = 10;
  // How long icons must have been quiet (no request, no answer) before the start is reported painted.
  static constexpr DWORD kQuietMs = 300;

  paint_report(xwnd& owner, bool armed) : owner_(owner), armed_(armed) {}

  // A step of the start (a point of the breakdown).
  void step(const char* point);
  void icon_asked();
  // `last_pass`: the answer that ends an item's passes (its icon, or its thumbnail where the shell shows them);
  // only those count towards every icon painted. The first answer of any pass is the first icon shown.
  void icon_answered(bool last_pass);
  // An item's icon reached its box.
  void icon_delivered(const std::wstring& path);
  void desktop_listed();
  // The start's organise was posted / was done.
  void organise_posted() { organise_pending_ = true; }
  void organise_done();
  // A file came onto the desktop / its item left.
  void file_came(std::uint64_t hash);
  void file_went(std::uint64_t hash) { new_items_.forget(hash); }
  // The owner's timer; true when it was one of this report's.
  bool on_timer(UINT id);

 private:
  void note_traffic();
  void check();

  xwnd& owner_;
  bool armed_ = false;
  bool reported_ = false;
  bool listed_ = false;
  bool organise_pending_ = false;
  std::uint64_t asked_ = 0;
  std::uint64_t answered_ = 0;
  bool any_answer_ = false;
  DWORD last_traffic_ = 0;
  bool quiet_timer_armed_ = false;
  new_item_report new_items_;  // the new files, until painted
};

}  // namespace desk
