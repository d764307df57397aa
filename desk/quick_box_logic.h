#pragma once
// The quick box window's geometry and decisions, free of windows: where a point of the window hits (resize
// borders, caption band, client), whether a window dropped across a screen edge docks and where it goes, where
// a docked window slides in to, where it is centred, how its rectangle is kept unscaled in the configuration, what
// the quick box message (3057) does in each state, and what its timers 2, 3 and 4 decide from the foreground
// window and the cursor. SmartBox (desk/smart_box.h) gathers the facts and carries the decisions out.
#include <windows.h>

#include <vector>

namespace desk::quick_box {

// The docked edge, as kept in configure's quickMode.
enum edge : int { kNoEdge = 0, kLeft = 1, kTop = 2, kRight = 3, kBottom = 4 };
// The window's slide state.
enum slide : int { kShown = 0, kDockedOut = 1, kSlidingIn = 2 };

// Lengths at 100 percent.
inline constexpr int kBorder = 5;       // resize border
inline constexpr int kCaption = 34;     // caption band that moves the window
inline constexpr int kStrip = 3;        // what a docked window leaves inside the work area
inline constexpr int kCoverInset = 10;  // the corners tested for "covered"

// The hit code (HTTOPLEFT ... HTCLIENT) of a point in client coordinates.
int hit_test(POINT pt, const RECT& client, int percent);

// The stored (unscaled) rectangle on the screen, and back: left and top scaled, width and height on their own.
RECT scale_rect(const RECT& stored, int percent);
RECT unscale_rect(const RECT& screen, int percent);

// What docking sees.
struct dock_facts {
  RECT window{};                 // the window rectangle
  RECT work{};                   // the work area of the monitor nearest to the window (empty when none)
  std::vector<RECT> neighbours;  // the rectangles of every other monitor
  int percent = 100;
  bool autohide = false;         // the quick box setting
};

struct dock_result {
  int edge = kNoEdge;  // kNoEdge: the window stays where it is
  POINT pos{};         // the docked position (top-left), beyond the edge with a strip left inside
};

// The first edge, in the order left, top, right, bottom, that the window crosses (less than the scaled strip
// inside the work area, or beyond it) and that has no other monitor beyond it where the docked window would lie.
// At an edge shared with another monitor the docked window would sit whole on the neighbour: such an edge is
// passed over.
dock_result decide_dock(const dock_facts& facts);

// The slide-in position of a docked window: fully inside the (unshrunk) work area at its edge. False for kNoEdge.
bool slide_in_target(int edge, const RECT& window, const RECT& work, POINT& out);

// The top-left of a window of `size` centred in the work area, kept inside it on its left and top when larger.
POINT centre_in(const RECT& work, SIZE size);

// Whether a window counts as covered: one of its four corners, inset by the scaled cover inset, lies under one of
// the `above` rectangles (the visible windows above it in the z-order).
bool is_covered(const RECT& window, int percent, const std::vector<RECT>& above);

// What the quick box message (3057) does.
enum class toggle_action { none, slide_in, dock, hide, show_centred };
struct toggle_facts {
  int dock_edge = kNoEdge;
  int slide_state = kShown;
  WPARAM mode = 0;
  bool visible = false;
  bool covered = false;
};
toggle_action decide_toggle(const toggle_facts& facts);

// The foreground window as the timers see it.
struct foreground_facts {
  bool other_process = false;   // it belongs to another process (or there is none)
  bool is_self = false;         // it is the quick box window
  bool is_desk_window = false;  // it is the program's desktop window
  bool cursor_inside = false;   // the cursor lies in the quick box window's rectangle
};

enum class timer_action { dock, hide, poll_again, start_timer3 };
// Timer 2 (100 ms after the mouse left a shown docked window): dock, or watch with timer 3.
timer_action after_leave(const foreground_facts& facts);
// Timer 3 (every 200 ms): dock once another program or the desktop window is in front.
timer_action while_own_window_in_front(const foreground_facts& facts);
// Timer 4 (100 ms after a floating window lost the focus): hide unless another window of this program is in front.
timer_action after_focus_lost(const foreground_facts& facts);

}  // namespace desk::quick_box
