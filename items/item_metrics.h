#pragma once
// Measures of the cells of a box, free of windows: icon and cell size from the box's icon size, list mode and
// the desktop icon spacing; the gaps between cells; the fitting of a picture into the icon square; the
// insertion mark; the colours of an item's background by state; and the placement of a new box among others.
// Lengths are pixels at the view's scale percent (100 = 96 dpi).
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

struct cell_metrics {
  SIZE icon{0, 0};
  SIZE cell{0, 0};
};
// `box_icon`: the box's icon size; `spacing`: the desktop icon spacing (75 x 75 when unknown).
cell_metrics compute_cell_metrics(SIZE box_icon, bool list_view, bool only_icon, SIZE spacing, int percent);

struct gap_input {
  int percent = 100;
  bool list_view = false;
  unsigned arrange = 1;
  bool has_record = true;     // a view without a box record keeps its gaps in icon view
  bool desktop_view = false;
  SIZE client{0, 0};          // client area (width, height)
  SIZE cell{0, 0};
  RECT padding{0, 0, 0, 0};
  SIZE base{0, 0};            // auto-arranged boxes: the gaps of the desktop view below (else the view's own)
  SIZE current{0, 0};         // the view's gaps now
};
// The horizontal and vertical gap between neighbouring cells.
SIZE compute_gaps(const gap_input& in);

// The picture (w x h) fitted into a square of side s: thumbnails sit centred on the square's bottom edge,
// small pictures unscaled. False when w or h is below 1.
bool fit_image_in_square(int side, int width, int height, RECT& out);

// The eight corners of the insertion mark on a cell: a bar along the top edge (list view or arrangement 4),
// else along the left edge; a = 2 pixels at scale.
struct mark_point {
  float x, y;
};
std::array<mark_point, 8> insert_mark_points(const RECT& cell, int a, bool horizontal_bar);

// Background fill and frame colours (ARGB) of an item by state 0..3.
uint32_t item_fill_color(int state);
uint32_t item_frame_color(int state);

// --- Placement of boxes inside a view ---
// A new box's rectangle moved (keeping its size; 270 x 320 at scale when empty) to the first place free of
// `others`, searched from the top right corner of `client` (inset by 5 at scale) downwards, then column by
// column to the left; the top right corner when nothing is free.
RECT fit_child_rect(RECT rc, std::vector<RECT> others, const RECT& client, int percent);
// A stored rectangle is kept when it is not empty, meets no other box (a shared edge is no meeting) and lies
// inside the client size; otherwise it is fitted.
RECT validate_child_rect(const RECT& rc, const std::vector<RECT>& others, SIZE client_size, const RECT& client,
                         int percent);
