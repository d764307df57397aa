#include "win/own_messages.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace win {

namespace {

struct mark {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  bool used = false;

  bool is(HWND h, UINT m, WPARAM w, LPARAM l) const {
    return !used && hwnd == h && msg == m && wparam == w && lparam == l;
  }
};

// This thread's sends in progress (nested sends stack up).
thread_local std::vector<mark> t_sends;

// Posts not received yet. A window's posts are received on its thread; the lock keeps a post of another thread
// of the program from corrupting the list.
std::mutex g_posts_lock;
std::vector<mark>& posts() {
  static auto* list = new std::vector<mark>;  // lives to the end of the process
  return *list;
}

}  // namespace

bool sent_from_own_thread() { return ::InSendMessageEx(nullptr) == ISMEX_NOSEND; }

LRESULT send_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  t_sends.push_back({hwnd, msg, wparam, lparam});
  const size_t slot = t_sends.size() - 1;
  const LRESULT result = ::SendMessageW(hwnd, msg, wparam, lparam);
  t_sends.resize(slot);
  return result;
}

bool post_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> lock(g_posts_lock);
  // Marked before the post: the receiving thread may take it at once.
  posts().push_back({hwnd, msg, wparam, lparam});
  if (::PostMessageW(hwnd, msg, wparam, lparam)) return true;
  posts().pop_back();
  return false;
}

bool is_own_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A send to a window of this thread calls its procedure at once, before any other message can come in: the first
  // receipt of a marked send is the program's own, even when the thread is answering another thread's send meanwhile
  // (which InSendMessageEx reports for the nested send too).
  for (auto it = t_sends.rbegin(); it != t_sends.rend(); ++it) {
    if (it->is(hwnd, msg, wparam, lparam)) {
      it->used = true;
      return true;
    }
  }
  if (!sent_from_own_thread()) return false;
  std::lock_guard<std::mutex> lock(g_posts_lock);
  auto& list = posts();
  auto it = std::find_if(list.begin(), list.end(), [&](const mark& m) { return m.is(hwnd, msg, wparam, lparam); });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

void forget_own_posts(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_posts_lock);
  auto& list = posts();
  list.erase(std::remove_if(list.begin(), list.end(), [hwnd](const mark& m) { return m.hwnd == hwnd; }), list.end());
}

size_t own_posts_waiting(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_posts_lock);
  const auto& list = posts();
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [hwnd](const mark& m) { return m.hwnd == hwnd; }));
}

}  // namespace win
