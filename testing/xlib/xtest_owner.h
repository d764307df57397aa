#pragma once
// Test helper: an Ixpart_owner that records what the frame parts ask of their box.
#include <windows.h>

#include <string>
#include <vector>

#include "xlib/xpart.h"

namespace xtest {

struct owner_call {
  char kind;  // 'i' invalidate, 's' send, 'p' post, 't' tooltip
  int owner;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  RECT rc;
  std::wstring text;
};

class recording_owner : public Ixpart_owner {
 public:
  recording_owner() { x_set_part_owner(this); }
  ~recording_owner() override { x_set_part_owner(nullptr); }
  void invalidate_frame(int owner, const RECT& rc) override { calls.push_back({'i', owner, 0, 0, 0, rc, {}}); }
  LRESULT send(int owner, UINT msg, WPARAM w, LPARAM l) override {
    calls.push_back({'s', owner, msg, w, l, {}, {}});
    return 0;
  }
  bool post(int owner, UINT msg, WPARAM w, LPARAM l) override {
    calls.push_back({'p', owner, msg, w, l, {}, {}});
    return true;
  }
  void set_tooltip(int owner, const std::wstring& text) override {
    calls.push_back({'t', owner, 0, 0, 0, {}, text});
    tip = text;
  }
  POINT outer_to_screen(int, POINT outer) override { return POINT{outer.x + 1000, outer.y + 2000}; }
  bool is_live(int) override { return true; }
  HWND host(int) override { return nullptr; }

  // The messages sent or posted, in order (kind 's' or 'p').
  std::vector<owner_call> messages(char kind) const {
    std::vector<owner_call> out;
    for (const auto& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  std::vector<owner_call> calls;
  std::wstring tip;
};

}  // namespace xtest
