#pragma once
// Telling an outside previewer which file to show. Two previewers are known: one listens on a named pipe of the
// current user ("\\.\pipe\QuickLook.App.Pipe.<user SID>") for text lines, the other is a window of class
// "SeerWindowClass" that takes the path by WM_COPYDATA. Neither has to run: when none does, nothing is sent and
// nothing waits.
//
// The pipe is opened for identification only (SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION), and a line goes
// only to a server whose process runs as this user: a pipe of that name made first by another user learns
// nothing. Lines are written in order by a thread of their own, never by the caller: a server that does not take
// a line within kPreviewPipeWriteMs loses that line, and the desktop never waits for it.
#include <windows.h>

#include <string>

inline constexpr DWORD kPreviewPipeWriteMs = 500;

// The key of a selection by click (the previewer window follows it only while shown).
inline constexpr int kSeerClickKey = WM_LBUTTONDOWN;

// The pipe's name for the user of this process; empty when the token or its SID cannot be read.
std::string quicklook_pipe_name();
// Key 27 (Esc) closes, 32 (Space) toggles, 37 to 40 (the arrows) switch the preview to the path (UTF-8).
// True when a line was handed to the writing thread.
bool quicklook_send(int key, const std::string& utf8_path);
// Waits until every line handed over so far was written or given up; false when `ms` passed first.
bool quicklook_wait_idle(DWORD ms);
// Tests: the user a server must run as, as a SID string (empty: the user of this process).
void set_quicklook_server_user(const std::wstring& sid);
// Key 32 (Space) sends the path to the window whether shown or not; 513 (a click) only to a visible one.
// True when the path was sent.
bool seer_send(int key, const std::wstring& path);
