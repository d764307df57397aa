#pragma once
// The program's own messages. Any program can send or post any message to our windows, and with
// SendNotifyMessage as well as SendMessage. A message that changes what the user made (settings, files, boxes,
// hot keys) or the state of a window is honoured only when the program itself sent or posted it to that window:
// the sender marks it by window, number and parameters (send_own, post_own), and the receiving window asks
// is_own_message with the same four values. A mark is good for one receipt.
//
// A send is the program's own only when it comes from the receiving window's own thread (never from another
// thread or process, by SendMessage, SendMessageTimeout, SendNotifyMessage or SendMessageCallback) while a
// send_own of these values is under way: its first receipt, also when the thread is answering another thread's
// send meanwhile. A post is the program's own while a post_own of these values has not been received yet, taken
// from the queue outside any other thread's send; marks of a window that is gone are dropped with it.
#include <windows.h>

namespace win {

// True when the message being handled came from no other thread or process by any kind of send (InSendMessageEx
// answers ISMEX_NOSEND): a post, or a send of this very thread.
bool sent_from_own_thread();

// Sends the message to a window of this thread, marked as the program's own for that one send.
LRESULT send_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Posts the message, marked as the program's own until it is received. False when the post fails.
bool post_own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// True, once per mark, when the message being handled is a send_own of this thread or a post_own with these
// very values. Consumes the mark.
bool is_own_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The window is gone: the marks of its posts not received are dropped (its handle may be given out again).
void forget_own_posts(HWND hwnd);
// The marks of posts to the window that it has not taken yet.
size_t own_posts_waiting(HWND hwnd);

}  // namespace win
