/*
 * Works out the lengths, the visible rectangle and the button picture of a roll-up from its
 * arguments alone, keeping no state. Left and right titles measure along the width, the others
 * along the height, and a side without its own case is treated as top.
 */
#include "xlib/xrollup.h"

#include "xlib/xlayout.h"

xexpand_span x_expand_span(int side, SIZE outer, int strip) {
  switch (side) {
    case XSIDE_LEFT: return {outer.cx, strip};
    case XSIDE_RIGHT: return {-outer.cx, -strip};
    case XSIDE_BOTTOM: return {-outer.cy, -strip};
    default: return {outer.cy, strip};
  }
}

RECT x_expand_visible(int side, SIZE outer, int extent) {
  switch (side) {
    case XSIDE_LEFT: return {0, 0, extent, outer.cy};
    // The extent is negative here: width 300 at extent -100 gives left 200, so the last 100 pixels
    // show.
    case XSIDE_RIGHT: return {outer.cx + extent, 0, outer.cx, outer.cy};
    case XSIDE_BOTTOM: return {0, outer.cy + extent, outer.cx, outer.cy};
    default: return {0, 0, outer.cx, extent};
  }
}

const wchar_t* x_expand_icon(int side, bool expanded) {
  switch (side) {
    case XSIDE_LEFT: return expanded ? L"unexpand2.png" : L"expand2.png";
    case XSIDE_BOTTOM: return expanded ? L"expand.png" : L"unexpand.png";
    case XSIDE_RIGHT: return expanded ? L"expand2.png" : L"unexpand2.png";
    default: return expanded ? L"unexpand.png" : L"expand.png";
  }
}
