#include "frame/private_messages.h"

#include <iterator>
#include <vector>

#include "win/per_thread.h"

namespace frame {

namespace {

struct pass_entry {
  const void* p;
  bool used;
};
// Addresses of this thread's sends in progress.
win::per_thread<std::vector<pass_entry>> t_passed;

}  // namespace

pointer_pass::pointer_pass(const void* p) : p_(p) { t_passed->push_back({p, false}); }

pointer_pass::~pointer_pass() {
  for (auto it = t_passed->rbegin(); it != t_passed->rend(); ++it) {
    if (it->p == p_) {
      t_passed->erase(std::next(it).base());
      break;
    }
  }
}

bool pointer_passed(const void* p) {
  if (!p) return false;
  for (auto it = t_passed->rbegin(); it != t_passed->rend(); ++it) {
    if (it->p == p && !it->used) {
      it->used = true;
      return true;
    }
  }
  return false;
}

bool marked_pointer_allowed(LPARAM lparam) {
  // The first receipt of a marked address is the program's own send (a send to a window of this thread reaches it at
  // once), also inside another thread's send.
  return lparam != 0 && pointer_passed(reinterpret_cast<const void*>(lparam));
}

LRESULT send_with_pointer(HWND hwnd, UINT number, WPARAM wparam, const void* pointer) {
  pointer_pass pass(pointer);
  return ::SendMessageW(hwnd, number, wparam, reinterpret_cast<LPARAM>(pointer));
}

}  // namespace frame
