#pragma once
// The application module and the message loop of a UI thread.
//
//   win::app_module module;                 // one per program
//   module.init(instance);
//   int code = module.run();                // loops until WM_QUIT, returns its wParam (-1 when GetMessage fails)
//   module.term();
//
// A window that wants to see keyboard messages before they are translated and dispatched (accelerators,
// dialog navigation) registers a message_filter with the thread's loop:
//   module.get_message_loop()->add_message_filter(this);
#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

namespace win {

// The instance handle of the image this code is linked into.
HINSTANCE module_instance();

class message_filter {
 public:
  virtual ~message_filter() = default;
  // True when the message was consumed: it is then neither translated nor dispatched.
  virtual bool pre_translate_message(MSG& msg) = 0;
};

class idle_handler {
 public:
  virtual ~idle_handler() = default;
  // Called when the queue has become empty; true asks to be called again before the next wait.
  virtual bool on_idle() = 0;
};

// The loop of one thread: get, pre-translate (filters, newest first), translate, dispatch, until WM_QUIT.
// Filters and idle handlers may add or remove themselves while the loop calls them.
class message_loop {
 public:
  virtual ~message_loop() = default;

  bool add_message_filter(message_filter* filter);     // false for null or a filter already added
  bool remove_message_filter(message_filter* filter);  // false when it was not added
  bool add_idle_handler(idle_handler* handler);
  bool remove_idle_handler(idle_handler* handler);

  // Runs until WM_QUIT and returns its exit code. A failing GetMessageW (-1) is skipped.
  int run();

  // The filters, newest first; true when one consumed the message.
  virtual bool pre_translate_message(MSG& msg);
  // The idle handlers; true when any wants to be called again.
  virtual bool on_idle(int idle_count);

 private:
  std::vector<message_filter*> filters_;
  std::vector<idle_handler*> idle_handlers_;
};

// The program's module: its instance handle and the message loop of each UI thread.
class app_module {
 public:
  app_module() = default;
  app_module(const app_module&) = delete;
  app_module& operator=(const app_module&) = delete;
  virtual ~app_module() = default;

  // Null instance: module_instance().
  bool init(HINSTANCE instance = nullptr);
  // Forgets the registered loops.
  void term();
  HINSTANCE instance() const { return instance_; }

  // The calling thread's loop; false when the thread already has one.
  bool add_message_loop(message_loop* loop);
  bool remove_message_loop();
  // The loop registered for a thread (default: the calling thread); null when there is none.
  message_loop* get_message_loop(DWORD thread_id = ::GetCurrentThreadId()) const;

  // Registers a loop for the calling thread, runs it until WM_QUIT, removes it; returns WM_QUIT's code.
  // -1 when the thread already runs a registered loop.
  int run();

 private:
  HINSTANCE instance_ = nullptr;
  mutable std::mutex lock_;
  std::map<DWORD, message_loop*> loops_;
};

// A plain loop for the calling thread without a module: get, translate, dispatch until WM_QUIT.
int run_message_loop();

}  // namespace win
