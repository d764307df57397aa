#pragma once
// Roll-up of a box, free of windows: the lengths an expansion animates between, the part of the box that is
// visible at an extent, and the picture of the expand button. The box that rolls up is xbox (xbox_rollup.cpp).
//
// Extents run along the title side and are signed: positive from a title at the top or left, negative from a
// title at the bottom or right (the visible part then grows from the far edge back towards the near one).
#include <windows.h>

// Codes that travel with a change to its completion.
enum : int {
  XEXPAND_PIN = 0,        // no state change: a hover expansion is pinned open
  XEXPAND_TOGGLE = 1001,  // the expand button or a command
  XEXPAND_HOVER = 2001,   // expansion by hover (or by a drag over the title)
  XEXPAND_LEAVE = 2002,   // collapse after the mouse left
};

// The animation's two ends for a box of `outer` size whose title strip is `strip` thick on `side`: the full
// extent and the strip's (signed as above).
struct xexpand_span {
  int full = 0;
  int strip = 0;
};
xexpand_span x_expand_span(int side, SIZE outer, int strip);

// The visible part of the box (outer coordinates) at an animation extent; inverted when nothing shows.
RECT x_expand_visible(int side, SIZE outer, int extent);

// The expand button's picture for a title side and state.
const wchar_t* x_expand_icon(int side, bool expanded);
