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
// The bound moves look at the disk, so they are decided and made on a worker (ui_jobs, one lane: one batch at a
// time, in order), never on the desktop's thread: the files of one organise bound to one folder go together. There
// the folder is judged as it is reached (links followed: a Startup folder through the profile's old junctions is a
// Startup folder, a folder that is a link onto another drive lies on that drive), a file that went meanwhile is
// left, one another program holds open (it opens with no other program holding it, or it stays) stays, a name
// taken stays, a folder that a folder box shows (the desktop's or the quick box's, made or stored), the bound
// folder or one holding either stays (compared as the disk says: the same volume and file id, whatever name, link,
// mapped letter or short name a box shows it by; a folder whose identity cannot be read now stays), a file on the
// folder's drive is renamed into it, and the others are copied onto its drive by the shell with its progress, owned
// by no window, so the desktop keeps answering. The answer tells how many stayed and why, and how many went only
// in part (a folder whose copy failed half-way), in one tip. A file on its way is not moved again meanwhile.
//
// A folder is moved only while every folder box is known: while a cache of boxes could not be read yet (the
// quick box's "quick.cache", or "desk.cache" whose boxes stand in meanwhile), what they show is not known, so the
// folders a rule would move wait (and the tip says so) and go once they are known.
//
// A real-time rule's move (a file that arrives, or is renamed from outside) waits until the file has settled: its
// folder had no change for kSettleMs (longer than an editor's safe save lets its steps lie apart: write a
// temporary file, delete or rename the document aside, rename the temporary file onto its name), and it opens with
// no other program holding it (on the worker; held, it waits again). A file that goes or is renamed meanwhile is
// not moved. Its item shows where it came until its move is made and the watch reports it.
//
// No end cuts a copy short: the container's end and a restart wait for it (at most kMoveEndLimitMs, answering what
// is sent meanwhile; the user can cancel it in the progress, which the shell ends cleanly) and then give it up;
// the end of the session and an installer's request to end give it up at once (frame/work_before_end.h). Giving
// up cancels the copy through its operation, which removes its partial copy; and as every copy is made under a
// passing name until it is whole (move_items_with_progress), a process ended before the cancel came back leaves
// nothing cut short under a file's own name.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/box_maps.h"
#include "desk/box_view.h"
#include "frame/work_before_end.h"
#include "items/file_operations.h"
#include "items/multi_thread.h"
#include "items/ui_jobs.h"

namespace desk {

class view_registry;

// Moves files into a folder through the shell (the program's file operation; tests give their own). Both run on a
// worker thread with COM initialised.
class Iitem_mover {
 public:
  virtual ~Iitem_mover() = default;
  // A move of one file (a full path) within one drive (a rename), without any dialog. A failure answers a negative
  // HRESULT; the file then stays where it is.
  virtual HRESULT move_within(const std::wstring& file, const std::wstring& folder) = 0;
  // A move of files (full paths) onto another drive (a copy), with the shell's progress owned by no window. Once
  // `stop` asks, the move is cancelled through its operation, which removes the copy it was making. A failure or a
  // cancel answers a negative HRESULT.
  virtual HRESULT move_across(const std::vector<std::wstring>& files, const std::wstring& folder,
                              const ui_jobs::stop_token& stop) = 0;
};
// The shell's move, through its file engine (tests give another).
std::shared_ptr<Iitem_mover> shell_item_mover(const file_engine& engine = shell_file_engine());

// The folder of a tab of a directory box (the box's mapped folder); empty for any other view.
std::wstring directory_tab_folder(const view_ptr& view);

// Where a path leads, links (junctions, symbolic links, mount points) followed.
struct reached_entry {
  std::wstring final_path;  // the drive-letter or UNC form: E:\Far, \\server\share\x
  DWORD volume = 0;         // the volume's serial number
  ULONGLONG index = 0;      // the entry's number on its volume
};
// How a path is reached: the system opens it (false when it cannot be opened); tests stand in links.
using path_reach = std::function<bool(const std::wstring& path, reached_entry& out)>;
bool reach_path(const std::wstring& path, reached_entry& out);

// Whether desktop files may be moved into the folder by a rule, judged as the folder is reached: it exists, lies
// on a local fixed or removable drive (not a share, not a network drive) and is neither the user's nor all users'
// Startup folder (by any path). It looks at the disk: never on the desktop's thread.
bool folder_takes_moved_files(const std::wstring& folder, const path_reach& reach = reach_path);
// Whether a move from `file` into `folder` stays on one volume as they are reached (a rename); false when either
// cannot be reached. It looks at the disk.
bool on_one_volume(const std::wstring& file, const std::wstring& folder, const path_reach& reach = reach_path);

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
  // the start's organise); nothing while they are not known (its file could not be read yet); null: none.
  std::function<std::optional<std::vector<std::wstring>>()> unmade_folders;
  // The clock (ms) a real-time rule's move waits by; null: GetTickCount64.
  std::function<ULONGLONG()> clock;
  // How long the end waits for a move onto another drive under way; 0: organizer::kMoveEndLimitMs.
  DWORD move_end_limit_ms = 0;
  path_reach reach;  // null: reach_path (the system's)
};

class organizer : private frame::Iwork_before_end {
 public:
  static constexpr std::uint32_t kMultiBoxId = 1000;
  // How long the end waits for a move onto another drive that is under way.
  static constexpr DWORD kMoveEndLimitMs = 10 * 60 * 1000;
  // How long a move given up is waited for (its cancel removes its partial copy).
  static constexpr DWORD kGiveUpLimitMs = 3000;
  // How long a real-time rule's file waits for its folder to be quiet before it is moved: longer than the seconds
  // an editor's save may let its steps lie apart (box_maps::kDepartedKeptMs keeps the place meanwhile).
  static constexpr ULONGLONG kSettleMs = box_maps::kDepartedKeptMs + 1000;
  // The moves that wait are looked at this often (the timer of the window of its own).
  static constexpr UINT kSettleTickMs = 1000;
  static constexpr UINT_PTR kSettleTimer = 1;

  organizer(view_registry& views, organizer_options options);
  ~organizer() override;

  // Organises the view of a box id (a desktop view or a box); `by_user` when the user asked.
  void organize(std::uint32_t box_id, bool by_user);
  // Items an organise left where they were because their facts were not read yet (the cache's items of a desktop
  // that answered late): those that have them now, and are still in the view organised, go where that organise
  // would have put them.
  void facts_came();
  // Puts one item where its category rule says. `single` for one arriving or renamed item (real-time arranging),
  // false while organising a view. Answers the view that holds or will receive it, null when it stays (a move on
  // disk is made later).
  view_ptr place_by_category(const view_ptr& source, const std::shared_ptr<app_data>& item, bool single);
  // The watch read changes in a folder: the real-time moves of its files wait anew.
  void folder_stirred(const std::wstring& folder);
  // The moves that wait (for their file to settle, or for the folder boxes to be known).
  std::size_t waiting_moves() const { return waiting_.size(); }
  // The window of the timer that looks at them (tests hand it a tick).
  HWND settle_window() const { return sink_.window(); }
  // Rule bindings: every rule bound to a box (an arrangement id other than its own id) for which `stale` says
  // true of that box id gets its own category back; the rules are saved when one changed.
  void unbind_rules(const std::function<bool(std::uint32_t box_id)>& stale);
  // While held no rule acts: organising and placing leave every item where it is. Held from the preparation of a
  // restart (an import took other rules and boxes: the rules of the file must not act on this run's boxes) until it
  // is called off.
  void hold_rules(bool held) { held_ = held; }
  // The end (UI thread), once: waits for the moves onto another drive under way, at most kMoveEndLimitMs while
  // answering what is sent to the thread's windows, gives up what is left, and takes no more. Called by the
  // container's end, which may itself be kept until the process ends.
  void end_moves();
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
    in_use,         // another program holds the file open
    boxes_unread,   // a folder, waiting until the folder boxes of a cache not read yet are known
    count
  };
  using stay_counts = std::array<int, static_cast<size_t>(stay_reason::count)>;
  // What bound moves left: files (or folders) still where they were, by reason, and folders whose move failed
  // half-way (a part in the bound folder, the rest where it was).
  struct moves_result {
    stay_counts stayed{};
    int in_part = 0;
    std::vector<std::wstring> busy;  // real-time files another program still held: they wait again
  };
  // The tip of an organise whose bound moves left files where they were, from the files that stayed for each
  // reason: how many stayed and the reason most of them stayed for (on a tie the first in the list), with the
  // number of other reasons when there are more; empty when none stayed. It stays on the tip's one line.
  static std::wstring stayed_tip(const stay_counts& stayed);
  // The tip after bound moves: the files moved only in part, then the files that stayed and why; empty when all
  // went.
  static std::wstring moves_tip(const moves_result& left);
  // Bound moves posted and not answered yet.
  bool moving() const { return moves_.pending(); }
  // The tip of the last organise whose bound moves left files where they were (empty: none stayed).
  const std::wstring& last_stayed_tip() const { return last_stayed_tip_; }
  // The tips shown so far in this run and the last one.
  int tips_shown() const { return tips_shown_; }
  const std::wstring& last_tip() const { return last_tip_; }

 private:
  // place_by_category with the setting that leaves hidden items where they are, read once per organising.
  // `settled`: a move on disk that waited is made now.
  view_ptr place(const view_ptr& source, const std::shared_ptr<app_data>& item, bool single, bool organize_hidden,
                 bool settled = false);
  // The organise of these items of a view (all of them, or `late`: those whose facts came after it).
  void organize_items(const view_ptr& view, const app_list& items, bool by_user, bool late);
  view_ptr multi_box();
  bool move_on_disk(const view_ptr& target, const std::shared_ptr<app_data>& item, bool single, bool settled);
  // The folders every folder box shows (the desktop's, the quick box's made or stored); nothing while they are
  // not known.
  std::optional<std::vector<std::wstring>> shown_folders() const;
  // A move that waits: for its file's folder to be quiet (`settles`), or for the folder boxes to be known.
  struct waiting_move {
    std::weak_ptr<app_data> item;
    std::wstring path;
    std::wstring folder;         // the folder that holds the file
    ULONGLONG quiet_since = 0;   // its last change (organizer_options::clock)
    bool settles = false;
  };
  void wait_for(const std::shared_ptr<app_data>& item, bool settles);
  // On the worker: the bound moves of one folder, judged and made as the disk is now.
  struct move_batch;
  static moves_result make_bound_moves(Iitem_mover& mover, const path_reach& reach, const move_batch& batch,
                                       const ui_jobs::stop_token& stop);
  ULONGLONG now() const { return options_.clock ? options_.clock() : ::GetTickCount64(); }
  // The timer's tick: the moves that may go are placed again, now to be made.
  void settle_tick();
  // Tells how many files of the organise stayed, and why (one tip).
  void tell_stayed();
  void show_stayed(const std::wstring& tip);
  // The bound moves of this organise (or placing) go to the worker, with the stays of the organise told in the
  // first answer; those it cannot take stay.
  void post_moves();
  // UI thread: a batch of bound moves ended with what it left.
  void moves_answered(const std::vector<std::wstring>& files, const moves_result& left);
  // frame::Iwork_before_end: the roads that end the process without the container's end.
  void finish_work() override;
  void give_up_work() override;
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
  struct unread_item {
    std::uint32_t box_id = 0;  // the view organised
    std::weak_ptr<app_data> item;
  };
  std::vector<unread_item> unread_;  // met by an organise before their facts came
  stay_counts stayed_{};  // while organising a view: the files that stayed, by reason
  std::wstring last_stayed_tip_;
  bool held_ = false;
  bool ended_ = false;
  // A file of a bound move, as the worker takes it.
  struct bound_file {
    std::wstring path;
    bool directory = false;
    bool settled = false;  // a real-time move: held by another program, it waits again
  };
  struct move_batch {
    std::wstring folder;
    std::vector<bound_file> files;
    std::vector<std::wstring> shown;  // the folders the folder boxes show (for the batch's folders)
  };
  std::vector<move_batch> bound_;          // the bound moves not posted yet
  std::vector<std::wstring> on_its_way_;   // the files of the bound moves under way
  std::vector<waiting_move> waiting_;      // the moves that wait
  msg_callback_sink<organizer> sink_{this};
  DWORD move_end_limit_ms_ = options_.move_end_limit_ms ? options_.move_end_limit_ms : kMoveEndLimitMs;
  ui_jobs moves_{ui_jobs::at_end::finish, move_end_limit_ms_};  // last: goes first, no answer comes as the rest goes
};

}  // namespace desk
