#pragma once
// The program's own messages. Any program can send or post any message to our windows, and with
// SendNotifyMessage as well as SendMessage. A message that changes what the user made (settings, files, boxes,
// hot keys) or the state of a window is honoured only when the program itself sent or posted it to that window:
// the sender marks it by window, number and parameters (send_own, post_own), and the receiving window asks
// is_own_message with the same four values. A mark is good for one receipt.
//
// A send is the program's own only when a send_own of these values is under way: from the receiving window's own
// thread (its first receipt, also when the thread is answering another thread's send meanwhile), or from another
// thread of the program (never from another process, by SendMessage, SendMessageTimeout, SendNotifyMessage or
// SendMessageCallback). A post is the program's own when a post_own of these values was taken out of the queue: the
// thread's GetMessage hook takes the mark of a post to a window whose posts are judged (win/outside_messages.h),
// and the mark is the thread's until that window answered the message. A post to a window nobody judges needs no
// mark and gets none. Marks of a window that is gone are dropped with it.
#include <windows.h>

namespace win {

// True when the message being handled came from no other thread or process by any kind of send (InSendMessageEx
// answers ISMEX_NOSEND): a post, or a send of this very thread.
bool sent_from_own_thread();

// Sends the message, marked as the program's own for that one send: to a window of this thread, or of another
// thread of the program (which then takes it as no outside send, win/outside_messages.h).
LRESULT send_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Posts the message, marked as the program's own until it is received. False when the post fails.
bool post_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// True, once per mark, when the message being handled is a send_own or a post_own with these very values, and no
// send from outside. Consumes the mark.
bool is_own_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The window is gone: the marks of its posts not received are dropped (its handle may be given out again).
void forget_own_posts(HWND hwnd);
// The marks of posts to the window that it has not taken yet.
size_t own_posts_waiting(HWND hwnd);

// For the window layer. The thread takes a post out of its queue: true, and the mark is the thread's until its
// window has answered it (is_own_message finds it there), when it was the program's own.
bool take_own_post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The window answered a message of this thread: the mark of a post it took with these values is spent.
void drop_taken_post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Whether a send of another thread is the program's own (send_own from that thread, under way).
bool is_own_cross_thread_send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace win
