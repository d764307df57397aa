#pragma once
// organizer: sorts items into the boxes of their categories. Each item is matched against the category rules;
// the rule's arrangement id names the box that takes it. A missing category box becomes a new tab of the multi
// box "My boxes" (box id 1000), which is made at the top right of the primary monitor when it is missing. Inside
// a directory box the tab of the category (made when missing) shows the same folder, so nothing moves on disk;
// a rule bound to a tab of a directory box moves the file on disk into that box's folder instead.
//
// Organising runs on a view when the user asks (menu, hot key: all desktop views), after the start's listing
// of the desktop when auto_arrange is on, and for one arriving or renamed file when real-time arranging is on.
// After a user's organise of a desktop view, or any organise of the first start after setup, an arrange tip
// is shown.
//
// The on-disk move is the one place where outside data (rules and boxes can come from an imported backup or
// layout) decides where files go: it moves only a file that lies in the user's or the public Desktop folder, only
// into a folder that exists on a local drive and is no Startup
// folder, never over a name that exists there, and only for a rule the user bound to a tab of a directory box
// (its arrangement id names that tab, not the rule's own category). A binding lasts as long as its box: the
// container unbinds a rule when the box it names goes, and checks the bindings against the boxes at start and
// after a layout replaced them, so an id handed out again later never inherits one.
//
// A move within one drive is a rename and is made at once. A move onto another drive is a copy: the files of one
// organise bound to one folder go together to a worker (ui_jobs, one lane: one such move at a time), where the
// shell moves them with its progress, owned by no window, so the desktop keeps answering; the answer counts the
// files that stayed into a tip of their own. A file on its way is not moved again meanwhile. The end waits for a
// move under way (at most kMoveEndLimitMs; the user can cancel it in the progress, which the shell ends cleanly).
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/box_view.h"
#include "items/ui_jobs.h"

namespace desk {

class view_registry;

// Moves one item's file into a folder through the shell (the program's file operation; tests give their own).
class Iitem_mover {
 public:
  virtual ~Iitem_mover() = default;
  // A move within one drive (a rename), on the desktop's thread. A failure answers a negative HRESULT; the item
  // then stays where it is.
  virtual HRESULT move_to_folder(HWND owner, const std::wstring& folder, const std::shared_ptr<app_data>& item) = 0;
  // A move of files (full paths) onto another drive (a copy): on a worker thread with COM initialised, with the
  // shell's progress owned by no window. A failure or a cancel answers a negative HRESULT.
  virtual HRESULT move_across(const std::vector<std::wstring>& files, const std::wstring& folder) = 0;
};
// The shell's move.
std::shared_ptr<Iitem_mover> shell_item_mover();

// The folder of a tab of a directory box (the box's mapped folder); empty for any other view.
std::wstring directory_tab_folder(const view_ptr& view);

// Whether desktop files may be moved into the folder by a rule: it exists, lies on a local fixed or removable
// drive (not a UNC path, not a network drive) and is neither the user's nor all users' Startup folder.
bool folder_takes_moved_files(const std::wstring& folder);

// The arrange tips: the text of "STRID_DESK_ARRANGE_TIPS" split at "|", the first one drawn at random (seeded
// by the clock in seconds, or by the seed given), then one after another in a cycle.
class arrange_tips {
 public:
  explicit arrange_tips(std::function<std::uint32_t()> seed = nullptr) : seed_(std::move(seed)) {}
  // The next tip of `texts` (read again while no tips were found); empty when there are none.
  std::wstring next(const std::wstring& texts);

 private:
  std::function<std::uint32_t()> seed_;
  std::vector<std::wstring> tips_;
  size_t index_ = 0;
};

// How a container organises.
struct organizer_options {
  std::shared_ptr<Iitem_mover> mover;        // null: the shell's move
  std::function<std::uint32_t()> tip_seed;   // null: the clock (the first arrange tip shown)
  // Whether this run is the first start after setup (every organise then shows a tip); null: never.
  std::function<bool()> first_start;
  // The desktop's organising. Otherwise (the quick box) only the tabs of directory boxes take categories: no
  // category box is made on a desktop, nothing moves on disk, no tip is shown, the moved items are not selected
  // and the organised view's items always take consecutive slots.
  bool desktop = true;
  // The folders that folder boxes not made yet show: the quick box's stored ones until its window is made (after
  // the start's organise); null: none.
  std::function<std::vector<std::wstring>()> unmade_folders;
};

class organizer {
 public:
  static constexpr std::uint32_t kMultiBoxId = 1000;
  // How long the end waits for a move onto another drive that is under way.
  static constexpr DWORD kMoveEndLimitMs = 10 * 60 * 1000;

  organizer(view_registry& views, organizer_options options);

  // Organises the view of a box id (a desktop view or a box); `by_user` when the user asked.
  void organize(std::uint32_t box_id, bool by_user);
  // Puts one item where its category rule says. `single` for one arriving or renamed item (real-time arranging),
  // false while organising a view. Answers the view that holds or will receive it, null when it stays.
  view_ptr place_by_category(const view_ptr& source, const std::shared_ptr<app_data>& item, bool single);
  // Rule bindings: every rule bound to a box (an arrangement id other than its own id) for which `stale` says
  // true of that box id gets its own category back; the rules are saved when one changed.
  void unbind_rules(const std::function<bool(std::uint32_t box_id)>& stale);
  // While held no rule acts: organising and placing leave every item where it is. Held from the preparation of a
  // restart (an import took other rules and boxes: the rules of the file must not act on this run's boxes) until it
  // is called off.
  void hold_rules(bool held) { held_ = held; }
  // The end (UI thread): waits for the moves onto another drive under way, at most kMoveEndLimitMs, then takes no
  // more. Called by the container's end, which may itself be kept until the process ends.
  void end_moves() {
    moves_.wait_idle(kMoveEndLimitMs);
    moves_.stop();
  }
  bool rules_held() const { return held_; }
  // Shows the next arrange tip at the mouse cursor; nothing when there are no tips.
  void show_arrange_tip();
  // Why a bound rule's file stayed where it was (the tip after an organise names how many and why).
  enum class stay_reason {
    name_taken,     // an entry of that name is in the bound folder already
    folder_away,    // the bound folder is missing, on a share or a network drive, or a Startup folder
    shown_folder,   // a folder that a folder box shows, the bound folder itself or a folder holding it
    move_failed,    // the move itself failed
    not_on_desktop, // the file lies in neither the user's nor the public Desktop folder
    count
  };
  using stay_counts = std::array<int, static_cast<size_t>(stay_reason::count)>;
  // The tip of an organise whose bound moves left files where they were, from the files that stayed for each
  // reason: how many stayed and the reason most of them stayed for (on a tie the first in the list), with the
  // number of other reasons when there are more; empty when none stayed. It stays on the tip's one line.
  static std::wstring stayed_tip(const stay_counts& stayed);
  // The tip of the last organise whose bound moves left files where they were (empty: none stayed).
  const std::wstring& last_stayed_tip() const { return last_stayed_tip_; }
  // The tips shown so far in this run and the last one.
  int tips_shown() const { return tips_shown_; }
  const std::wstring& last_tip() const { return last_tip_; }

 private:
  // place_by_category with the setting that leaves hidden items where they are, read once per organising.
  view_ptr place(const view_ptr& source, const std::shared_ptr<app_data>& item, bool single, bool organize_hidden);
  view_ptr multi_box();
  bool move_on_disk(const view_ptr& target, const std::shared_ptr<app_data>& item);
  // Whether a folder item must stay: a folder box of the desktop or of the quick box (made, or stored while its
  // window is not made) shows it or a folder inside it, or it is `folder` (the bound folder) or holds it.
  bool keeps_folder(const std::shared_ptr<app_data>& item, const std::wstring& folder) const;
  // Tells how many files of the organise stayed, and why (one tip).
  void tell_stayed();
  void show_stayed(const stay_counts& stayed);
  // The moves onto other drives of this organise (or placing) go to the worker; those it cannot take stay.
  void post_moves_across();
  // UI thread: a move onto another drive ended; `stayed` of its files are still where they were.
  void moved_across(const std::vector<std::wstring>& files, int stayed);
  bool on_its_way(const std::wstring& path) const;
  // Selects the tab of a view placed into a box with tabs.
  void show_tab(const view_ptr& target);
  // While a view is organised the moves between views wait and go at the end, all of one source and target at
  // once (one repaint of each view instead of one per item).
  void queue_move(const view_ptr& from, const view_ptr& to, const std::shared_ptr<app_data>& item);
  void make_queued_moves();

  view_registry& views_;
  organizer_options options_;
  std::shared_ptr<Iitem_mover> mover_;
  arrange_tips tips_;
  int tips_shown_ = 0;
  std::wstring last_tip_;
  view_ptr last_placed_;  // while organising a view: the last box that took an item
  struct queued_move {
    view_ptr from;
    view_ptr to;
    app_list items;
  };
  std::vector<queued_move> queued_;  // while organising a view: the moves not made yet
  stay_counts stayed_{};  // while organising a view: the files that stayed, by reason
  std::wstring last_stayed_tip_;
  bool held_ = false;
  struct move_across_batch {
    std::wstring folder;
    std::vector<std::wstring> files;
  };
  std::vector<move_across_batch> across_;  // the moves onto other drives not posted yet
  std::vector<std::wstring> on_its_way_;    // the files of the moves onto other drives under way
  ui_jobs moves_{ui_jobs::at_end::finish, kMoveEndLimitMs};  // last: goes first, no answer comes as the rest goes
};

}  // namespace desk
