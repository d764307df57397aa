#pragma once
// The process-wide element id map and the functions that work on element ids: creation and destruction,
// lookup, messages, focus, visibility, coordinates and the drag source. UI thread only.
//
// Ids run from 1 to 0xFFFE (0 = no element). They are handed out counting up from 1 while the top of the
// range is free; an id freed below the smallest live one is reused first; gaps are searched only once 0xFFFE
// has been used; when every id is taken creation fails with 0.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

class xwnd;

constexpr int XID_MAX = 0xFFFE;

// The next free id for a map keyed by id (0 when all are taken).
template <class Map>
int x_next_id(const Map& ids) {
  if (ids.empty()) return 1;
  int smallest = ids.begin()->first;
  int largest = ids.rbegin()->first;
  if (smallest >= 2) return smallest - 1;
  if (largest < XID_MAX) return largest + 1;
  int prev = 0;
  for (const auto& entry : ids) {
    if (prev != 0 && entry.first != prev + 1) return prev + 1 <= XID_MAX ? prev + 1 : 0;
    prev = entry.first;
  }
  return 0;
}

// Creation and destruction.
int x_create_window(int parent_id, const RECT& rect, DWORD style, const std::wstring& name,
                    std::shared_ptr<xwnd> element, HWND host);
void x_destroy_window(int id);

// Lookup and state by id (an unregistered id gives the neutral answer).
std::shared_ptr<xwnd> x_find(int id);
bool x_is_window(int id);
bool x_is_visible(int id);
int x_get_parent_id(int id);
int x_show_window(int id, int show);                              // 1
int x_invalidate(int id, const RECT* rect = nullptr, int part = 3);  // 1
void x_set_focus(int id);
int x_next_focusable(int id);
bool x_screen_to_client(int id, POINT* pt);
bool x_screen_rect_to_client(int id, RECT* rc);
int x_element_from_point(HWND host, POINT screen_pt);
void x_set_drag_source(int id);
int x_get_drag_source();

// Messages to an element through its host window.
LRESULT x_send_message(int id, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
BOOL x_post_message(int id, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);

// Number of live elements (for diagnostics and tests).
size_t x_element_count();
