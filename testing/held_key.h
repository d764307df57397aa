#pragma once
// Holds a key down in this thread's keyboard state (what GetKeyState answers) while it lives.
#include <windows.h>

namespace test_support {

class held_key {
 public:
  explicit held_key(UINT vk) : vk_(vk) { set(0x80); }
  ~held_key() { set(0); }
  held_key(const held_key&) = delete;
  held_key& operator=(const held_key&) = delete;

 private:
  void set(BYTE state) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[vk_] = state;
    ::SetKeyboardState(keys);
  }
  UINT vk_;
};

}  // namespace test_support
