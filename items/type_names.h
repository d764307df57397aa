#pragma once
// The shell's type names of files ("Text Document", "File folder"), read with the files' facts off the UI thread
// (a listing, the cache's read ahead, a change's facts) and carried by the items: sorting by type and everything
// else on the UI thread read what the item carries, never the shell.
#include <windows.h>

#include <map>
#include <string>
#include <string_view>

// The shell's type name of one file or folder, asked of the file itself (the shell's name for a kind it knows no
// class of differs when asked by the name alone); empty when it gives none. Any thread but the UI thread: the
// shell may open the file. A look at the file as set_file_look_watch sees it.
std::wstring read_type_name_of(const std::wstring& path);

// The one copy of a type name that items carry: a desktop of thousands of files has a handful of type names, and
// each item points at its kind's (null for none). Kept for the process's life; any thread.
const std::wstring* kept_type_name(std::wstring_view name);

// Type names asked once per kind: a name depends on whether the entry is a folder and on its extension only.
class type_names_by_kind {
 public:
  // The name of a found entry with these attributes; empty when the shell gave none (the next entry of its kind
  // asks again).
  std::wstring of(const std::wstring& path, DWORD attributes);

 private:
  std::map<std::wstring, std::wstring> names_;
};
