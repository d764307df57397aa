/*
 * Runs a thread's message loop and keeps a table from thread id to loop. Each message goes through
 * the filters first, and is translated and dispatched when none consumes it; idle handlers run
 * while the queue is empty. The lock guards only the table, not the filter and handler lists.
 * Loops, filters and handlers are held as plain pointers, so their owners must remove them before
 * destroying them.
 */
#include "win/module.h"

#include <algorithm>

// The linker places this symbol at the start of the image, and that address is the instance
// handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace win {

HINSTANCE module_instance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// message_loop

bool message_loop::add_message_filter(message_filter* filter) {
  // Refusing duplicates lets a single removal take a filter out completely.
  if (filter == nullptr || std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) return false;
  filters_.push_back(filter);
  return true;
}

bool message_loop::remove_message_filter(message_filter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return false;
  filters_.erase(it);
  return true;
}

bool message_loop::add_idle_handler(idle_handler* handler) {
  if (handler == nullptr || std::find(idle_handlers_.begin(), idle_handlers_.end(), handler) != idle_handlers_.end())
    return false;
  idle_handlers_.push_back(handler);
  return true;
}

bool message_loop::remove_idle_handler(idle_handler* handler) {
  auto it = std::find(idle_handlers_.begin(), idle_handlers_.end(), handler);
  if (it == idle_handlers_.end()) return false;
  idle_handlers_.erase(it);
  return true;
}

bool message_loop::pre_translate_message(MSG& msg) {
  // A copy: a filter may remove itself (or another) while it runs.
  const std::vector<message_filter*> filters(filters_.rbegin(), filters_.rend());
  for (message_filter* filter : filters) {
    // Only the pointer is compared, so a filter removed and destroyed earlier in this pass is not
    // touched. One added meanwhile waits for the next message.
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) continue;
    if (filter->pre_translate_message(msg)) return true;
  }
  return false;
}

bool message_loop::on_idle(int) {
  const std::vector<idle_handler*> handlers(idle_handlers_);
  bool more = false;
  for (idle_handler* handler : handlers) {
    if (std::find(idle_handlers_.begin(), idle_handlers_.end(), handler) == idle_handlers_.end()) continue;
    // A handler asking for more does not stop the others from running.
    if (handler->on_idle()) more = true;
  }
  return more;
}

namespace {
// Messages that come steadily and do not end an idle period.
bool is_idle_message(const MSG& msg) {
  switch (msg.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case WM_TIMER:
    case 0x0118:  // the caret blink timer
      return false;
    default:
      return true;
  }
}
}  // namespace

int message_loop::run() {
  MSG msg{};
  bool do_idle = true;
  int idle_count = 0;
  for (;;) {
    // Peeking leaves the message in place for GetMessageW. Once no handler wants more, the loop
    // blocks there.
    while (do_idle && !idle_handlers_.empty() && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!on_idle(idle_count++)) do_idle = false;
    }
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // -1 only comes with an invalid window filter or message buffer: it would come again at once, so looping
    // on it would spin; end the loop with -1 instead.
    if (got == -1) return -1;
    // Zero means WM_QUIT, whose wParam holds the exit code returned below.
    if (got == 0) break;
    if (!pre_translate_message(msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // This also applies to messages a filter consumed.
    if (is_idle_message(msg)) {
      do_idle = true;
      idle_count = 0;
    }
  }
  return static_cast<int>(msg.wParam);
}

// app_module

bool app_module::init(HINSTANCE instance) {
  instance_ = instance ? instance : module_instance();
  return true;
}

void app_module::term() {
  std::lock_guard<std::mutex> guard(lock_);
  loops_.clear();
}

bool app_module::add_message_loop(message_loop* loop) {
  if (loop == nullptr) return false;
  std::lock_guard<std::mutex> guard(lock_);
  // An existing entry is left alone, so the outer loop stays registered.
  return loops_.emplace(::GetCurrentThreadId(), loop).second;
}

bool app_module::remove_message_loop() {
  std::lock_guard<std::mutex> guard(lock_);
  return loops_.erase(::GetCurrentThreadId()) > 0;
}

message_loop* app_module::get_message_loop(DWORD thread_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = loops_.find(thread_id);
  return it == loops_.end() ? nullptr : it->second;
}

int app_module::run() {
  message_loop loop;
  if (!add_message_loop(&loop)) return -1;
  const int code = loop.run();
  // The loop lives on this stack frame, so its pointer must leave the table before returning.
  remove_message_loop();
  return code;
}

int run_message_loop() {
  message_loop loop;
  return loop.run();
}

}  // namespace win
