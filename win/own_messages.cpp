#include "win/own_messages.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "win/outside_messages.h"
#include "win/per_thread.h"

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
per_thread<std::vector<mark>> t_sends;

// Posts not received yet. A window's posts are received on its thread; the lock keeps a post of another thread
// of the program from corrupting the list.
std::mutex g_posts_lock;
std::vector<mark>& posts() {
  static auto* list = new std::vector<mark>;  // lives to the end of the process
  return *list;
}

// The program's posts this thread took out of its queue for a guarded window, until the window answered them.
per_thread<std::vector<mark>> t_taken;
constexpr size_t kTakenKept = 64;  // a taken post no window answered (a message loop kept it) is dropped in time

// Sends of one thread of the program to a window of another, under way.
struct cross_send {
  mark values;
  DWORD sender;
};
std::mutex g_cross_lock;
std::vector<cross_send>& cross_sends() {
  static auto* list = new std::vector<cross_send>;  // lives to the end of the process
  return *list;
}

}  // namespace

bool sent_from_own_thread() { return ::InSendMessageEx(nullptr) == ISMEX_NOSEND; }

LRESULT send_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (::GetWindowThreadProcessId(hwnd, nullptr) != ::GetCurrentThreadId()) {
    const DWORD self = ::GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> lock(g_cross_lock);
      cross_sends().push_back({{hwnd, msg, wparam, lparam}, self});
    }
    const LRESULT result = ::SendMessageW(hwnd, msg, wparam, lparam);
    std::lock_guard<std::mutex> lock(g_cross_lock);
    auto& list = cross_sends();
    auto it = std::find_if(list.rbegin(), list.rend(), [&](const cross_send& c) {
      return c.sender == self && c.values.hwnd == hwnd && c.values.msg == msg && c.values.wparam == wparam &&
             c.values.lparam == lparam;
    });
    if (it != list.rend()) list.erase(std::next(it).base());
    return result;
  }
  t_sends->push_back({hwnd, msg, wparam, lparam});
  const size_t slot = t_sends->size() - 1;
  const LRESULT result = ::SendMessageW(hwnd, msg, wparam, lparam);
  t_sends->resize(slot);
  return result;
}

bool is_own_cross_thread_send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> lock(g_cross_lock);
  for (cross_send& c : cross_sends()) {
    if (c.sender != ::GetCurrentThreadId() && c.values.is(hwnd, msg, wparam, lparam)) {
      c.values.used = true;
      return true;
    }
  }
  return false;
}

bool post_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A window whose posts nobody judges needs no mark (and would never take it).
  if (!posts_guarded(hwnd)) return ::PostMessageW(hwnd, msg, wparam, lparam) != FALSE;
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
  for (auto it = t_sends->rbegin(); it != t_sends->rend(); ++it) {
    if (it->is(hwnd, msg, wparam, lparam)) {
      it->used = true;
      return true;
    }
  }
  // A send from outside that a window's table lets through is never the program's own.
  if (answering_outside_send()) return false;
  auto taken = std::find_if(t_taken->begin(), t_taken->end(), [&](const mark& m) { return m.is(hwnd, msg, wparam, lparam); });
  if (taken == t_taken->end()) return false;
  t_taken->erase(taken);
  return true;
}

bool take_own_post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> lock(g_posts_lock);
    auto& list = posts();
    auto it = std::find_if(list.begin(), list.end(), [&](const mark& m) { return m.is(hwnd, msg, wparam, lparam); });
    if (it == list.end()) return false;
    list.erase(it);
  }
  if (t_taken->size() >= kTakenKept) t_taken->erase(t_taken->begin());
  t_taken->push_back({hwnd, msg, wparam, lparam});
  return true;
}

void drop_taken_post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (t_taken->empty()) return;
  auto it = std::find_if(t_taken->begin(), t_taken->end(), [&](const mark& m) { return m.is(hwnd, msg, wparam, lparam); });
  if (it != t_taken->end()) t_taken->erase(it);
}

void forget_own_posts(HWND hwnd) {
  t_taken->erase(std::remove_if(t_taken->begin(), t_taken->end(), [hwnd](const mark& m) { return m.hwnd == hwnd; }),
                t_taken->end());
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
