#pragma once
// The clipboard, read and written by a program that shares it with others. Every change makes the other clipboard
// viewers (clipboard managers, this program's own cut marks, and under Wine its X11 clipboard keeper) open it for a
// moment to read it; whoever opens it then fails. So everything here tries again for a short while.
#include <windows.h>
#include <objidl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// How long a reader or writer waits for a clipboard that another program holds open.
inline constexpr DWORD kClipboardOpenWaitMs = 1000;

// Runs `attempt` until it answers true, trying again while another program holds the clipboard open, for at most
// `wait_ms`. Messages sent to this thread meanwhile are handled (the program holding the clipboard may be asking
// this thread's clipboard owner for its data); posted ones stay queued. False when every attempt failed.
bool retry_while_clipboard_busy(const std::function<bool()>& attempt, DWORD wait_ms = kClipboardOpenWaitMs);

// Opens the clipboard for `owner` (null: this thread), trying again while it is busy. False when it stayed busy.
bool open_clipboard_waiting(HWND owner = nullptr, DWORD wait_ms = kClipboardOpenWaitMs);

// The clipboard's CF_UNICODETEXT up to its first zero; nothing when there is none or the clipboard stayed busy.
std::optional<std::wstring> read_clipboard_text(HWND owner, DWORD wait_ms = kClipboardOpenWaitMs);

// Puts `text` on the clipboard as CF_UNICODETEXT in place of what it held. False when it stayed busy or failed.
bool write_clipboard_text(HWND owner, std::wstring_view text, DWORD wait_ms = kClipboardOpenWaitMs);

// The clipboard as a data object (OleGetClipboard), whose reads try again while another program holds the
// clipboard open: a drop target reading it in the middle of a paste must not take a busy clipboard for an empty
// one. OLE must be initialised on the thread.
HRESULT get_clipboard_data_object(IDataObject** out, DWORD wait_ms = kClipboardOpenWaitMs);

}  // namespace win
