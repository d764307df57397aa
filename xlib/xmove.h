#pragma once
// Moving, resizing and snapping of boxes, free of windows: the resize zones around a frame, the drag
// threshold, the new rectangle of each resize step, the snap correction against other boxes, and the two
// corrections that keep a box inside its parent. `xdrag` holds the state of one drag and the cursor
// confinement that goes with it.
#include <windows.h>

#include <vector>

// The drag threshold (5 scaled) and snap distance (10 scaled).
int x_drag_threshold(int percent);
int x_snap_distance(int percent);
// False while both |dx| and |dy| from the drag start are below the threshold.
bool x_drag_moves(POINT start, POINT p, int percent);

// The resize zone of a client point around the frame rectangle `frame` (client coordinates) with grip `g`:
// 12 top, 2 the caption band of a box whose title is hidden, 13/14 top corners, 10/11 left/right, 16/17
// bottom corners, 15 bottom; 0 when none. Only the left and right edges exist on a rolled-up box; a locked
// box has none.
int x_resize_zone(const RECT& frame, POINT p, int grip, bool expanded, bool locked, bool thin_title);

// Edges of snap requests.
enum : unsigned { XEDGE_LEFT = 1, XEDGE_TOP = 2, XEDGE_RIGHT = 4, XEDGE_BOTTOM = 8, XEDGE_ALL = 15 };
// What one resize step does for a hit code: the new rectangle `w` (parent client coordinates) with the
// cursor at `p`, kept at least `min_size`; whether the position is kept; and which edges snap afterwards.
struct xresize_step {
  RECT rect{};
  bool keep_position = false;
  unsigned edges = 0;
  bool valid = false;  // false for codes that do not resize
};
xresize_step x_resize(const RECT& w, POINT p, int code, SIZE min_size);

// The snap correction of rectangle `m` (the box as its edges are compared; its title strip when rolled up)
// against the same-edge candidates `a` and the adjoining candidates `b` (screen rectangles in list order).
// `moving` asks all four edges; otherwise only `edges`. A candidate replaces the best of its axis only when
// strictly closer; corrections of `distance` or more, and of exactly 0, do nothing.
struct xsnap {
  int dx = 0, dy = 0;  // 0 when nothing applies on that axis
};
xsnap x_snap(const RECT& m, bool moving, unsigned edges, const std::vector<RECT>& a, const std::vector<RECT>& b,
             int distance);
// Applies a snap to the full rectangle `w`: moving shifts it, resizing moves the asked edges. True when
// anything changed.
bool x_apply_snap(RECT& w, const xsnap& s, bool moving, unsigned edges);

// `w` at scale `to_percent` instead of `from_percent`, scaled around `anchor` (same coordinates): the point of the
// rectangle under the anchor stays there. A percent of 0 or below leaves `w` as it is.
RECT x_scale_around(const RECT& w, POINT anchor, int from_percent, int to_percent);

// Edges of `w` outside `p` moved onto `p`'s edges; true when anything moved.
bool x_clamp_into(RECT& w, const RECT& p);
// The box `b` moved (size kept) so that its title strip `t` lies inside (0, 0, pw, ph); true when it moved.
bool x_keep_title_inside(RECT& b, const RECT& t, int pw, int ph);

// The state of one title drag or border resize.
class xdrag {
 public:
  // How the cursor is confined (ClipCursor by default; tests watch it).
  using clip_fn = BOOL(WINAPI*)(const RECT*);
  static void set_clip_function(clip_fn fn);

  // Starts a drag at client point `p` with the hit code; confines the cursor to `confine` (the host window's
  // screen rectangle). False when a drag runs already.
  bool begin(POINT p, int code, const RECT& confine);
  // Ends the drag: lifts the confinement. False when none was running.
  bool end();
  bool active() const { return active_; }
  POINT start() const { return start_; }
  // The drag goes on from client point `p` (the box was placed anew under the cursor).
  void rebase(POINT p) {
    if (active_) start_ = p;
  }
  int code() const { return code_; }
  bool confined() const { return confined_; }
  ~xdrag();

 private:
  bool active_ = false;
  bool confined_ = false;
  POINT start_{};
  int code_ = 0;
};
