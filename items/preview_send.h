#pragma once
// Telling an outside previewer which file to show. Two previewers are known: one listens on a named pipe of the
// current user ("\\.\pipe\QuickLook.App.Pipe.<user SID>") for text lines, the other is a window of class
// "SeerWindowClass" that takes the path by WM_COPYDATA. Neither has to run: when none does, nothing is sent and
// nothing waits.
//
// The pipe is opened for identification only (SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION): a server that
// took the name first learns who wrote, but cannot act as this user.
#include <windows.h>

#include <string>

// The key of a selection by click (the previewer window follows it only while shown).
inline constexpr int kSeerClickKey = WM_LBUTTONDOWN;

// The pipe's name for the user of this process; empty when the token or its SID cannot be read.
std::string quicklook_pipe_name();
// Key 27 (Esc) closes, 32 (Space) toggles, 37 to 40 (the arrows) switch the preview to the path (UTF-8).
// True when the line was written.
bool quicklook_send(int key, const std::string& utf8_path);
// Key 32 (Space) sends the path to the window whether shown or not; 513 (a click) only to a visible one.
// True when the path was sent.
bool seer_send(int key, const std::wstring& path);
