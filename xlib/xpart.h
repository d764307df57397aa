#pragma once
// What the frame parts of a box (title strip, scroll bar) ask of the box that holds them. The parts know their
// box only by its element id; these calls reach the box through the element API (x_invalidate, x_send_message,
// x_post_message, the host's tooltip). Tests install their own to watch the parts.
#include <windows.h>

#include <string>

class Ixpart_owner {
 public:
  virtual ~Ixpart_owner() = default;
  // Repaints `rc` (the box's outer coordinates) of the box's frame.
  virtual void invalidate_frame(int owner, const RECT& rc) = 0;
  virtual LRESULT send(int owner, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual bool post(int owner, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  // Sets (or with an empty text clears) the host tooltip text for the box.
  virtual void set_tooltip(int owner, const std::wstring& text) = 0;
  // A point in the box's outer coordinates in screen coordinates.
  virtual POINT outer_to_screen(int owner, POINT outer) = 0;
  // True when the box is a live element.
  virtual bool is_live(int owner) = 0;
  // The box's host window (null when it is gone).
  virtual HWND host(int owner) = 0;
};

// The installed owner interface (by default the element API). Null puts the default back. UI thread.
Ixpart_owner& x_part_owner();
void x_set_part_owner(Ixpart_owner* owner);
