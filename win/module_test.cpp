/*
 * Drives the loops with a real window and the thread's own queue. Messages and the quit are mostly
 * posted before run starts, so they wait in the queue and the loop ends by itself. Quits go
 * through post_quit because the queue hook, once guard_posts has started it on a thread, blanks a
 * WM_QUIT that was not asked for that way.
 */
#include "win/module.h"

#include <gtest/gtest.h>

#include <vector>

#include "win/own_messages.h"
#include "win/window.h"

namespace {

// Records what reaches the window through dispatch.
class sink_window : public win::window_impl {
  WIN_DECLARE_WND_CLASS(L"win_test_sink")
  WIN_DECLARE_WND_TRAITS(WS_POPUP, 0)
  WIN_BEGIN_MSG_MAP(sink_window)
    WIN_MESSAGE_RANGE_HANDLER(WM_APP, WM_APP + 100, on_app)
  WIN_END_MSG_MAP()
  LRESULT on_app(UINT msg, WPARAM, LPARAM, bool&) {
    dispatched.push_back(msg - WM_APP);
    if (on_message) on_message(msg - WM_APP);
    return 0;
  }

 public:
  std::vector<UINT> dispatched;
  // A plain function pointer takes only lambdas without captures, which is why the module test
  // passes its state through globals.
  void (*on_message)(UINT) = nullptr;
};

// Consumes one message number; may remove itself on first use.
class filter : public win::message_filter {
 public:
  filter(std::vector<int>& order, int tag, UINT eat, win::message_loop* remove_from = nullptr)
      : order_(order), tag_(tag), eat_(eat), remove_from_(remove_from) {}
  bool pre_translate_message(MSG& msg) override {
    // Lower-numbered messages, such as those the system sends a window, pass unrecorded and cannot
    // disturb the expected order.
    if (msg.message < WM_APP) return false;
    order_.push_back(tag_);
    if (remove_from_) remove_from_->remove_message_filter(this);
    return msg.message == WM_APP + eat_;
  }

 private:
  std::vector<int>& order_;
  int tag_;
  UINT eat_;
  win::message_loop* remove_from_;
};

TEST(MessageLoop, FiltersRunNewestFirstAndConsumedMessagesAreNotDispatched) {
  sink_window w;
  ASSERT_NE(w.create(nullptr), nullptr);
  win::message_loop loop;
  std::vector<int> order;
  filter older(order, 1, 2);
  // Having left the loop at message 1, it never gets to eat message 3, which therefore reaches the
  // window.
  filter newer(order, 2, 3, &loop);  // removes itself after its first message
  EXPECT_TRUE(loop.add_message_filter(&older));
  EXPECT_TRUE(loop.add_message_filter(&newer));
  EXPECT_FALSE(loop.add_message_filter(&older));
  EXPECT_FALSE(loop.add_message_filter(nullptr));

  for (UINT i : {1u, 2u, 3u}) win::post_own(w.hwnd(), WM_APP + i, 0, 0);
  win::post_quit(17);
  EXPECT_EQ(loop.run(), 17);
  EXPECT_EQ(w.dispatched, (std::vector<UINT>{1, 3}));  // 2 was eaten by the older filter
  EXPECT_EQ(order, (std::vector<int>{2, 1, 1, 1}));    // the newer one saw only the first message
  EXPECT_TRUE(loop.remove_message_filter(&older));
  EXPECT_FALSE(loop.remove_message_filter(&newer));
}

class idle_counter : public win::idle_handler {
 public:
  bool on_idle() override {
    ++calls;
    // Without this quit the loop would block in GetMessageW, as returning false ends the idle
    // round.
    if (calls == 1) win::post_quit(3);
    return false;
  }
  int calls = 0;
};

TEST(MessageLoop, IdleHandlersRunWhenTheQueueIsEmpty) {
  win::message_loop loop;
  idle_counter idle;
  EXPECT_TRUE(loop.add_idle_handler(&idle));
  EXPECT_FALSE(loop.add_idle_handler(&idle));
  EXPECT_EQ(loop.run(), 3);
  EXPECT_EQ(idle.calls, 1);
  EXPECT_TRUE(loop.remove_idle_handler(&idle));
}

win::app_module* g_module = nullptr;
bool g_loop_seen = false;

TEST(AppModule, RunRegistersTheThreadLoopWhileItRuns) {
  win::app_module module;
  g_module = &module;
  EXPECT_TRUE(module.init());
  // Holds because the tested code is linked into the test executable itself.
  EXPECT_EQ(module.instance(), GetModuleHandleW(nullptr));
  EXPECT_EQ(module.get_message_loop(), nullptr);

  sink_window w;
  ASSERT_NE(w.create(nullptr), nullptr);
  // Runs during dispatch, inside module.run, so the outer loop is registered at this point.
  w.on_message = [](UINT) {
    win::message_loop* loop = g_module->get_message_loop();
    g_loop_seen = loop != nullptr;
    // A second loop on the same thread is refused.
    win::message_loop other;
    EXPECT_FALSE(g_module->add_message_loop(&other));
    // The nested run fails at registration and returns before reading the queue; the quit posted
    // next ends the outer loop.
    EXPECT_EQ(g_module->run(), -1);
    win::post_quit(9);
  };
  win::post_own(w.hwnd(), WM_APP, 0, 0);
  EXPECT_EQ(module.run(), 9);
  EXPECT_TRUE(g_loop_seen);
  EXPECT_EQ(module.get_message_loop(), nullptr);
  module.term();
}

TEST(AppModule, PlainLoopReturnsTheQuitCode) {
  win::post_quit(0);
  EXPECT_EQ(win::run_message_loop(), 0);
  // The first quit was used up by the first loop, so a second loop needs its own.
  win::post_quit(42);
  EXPECT_EQ(win::run_message_loop(), 42);
}

}  // namespace
