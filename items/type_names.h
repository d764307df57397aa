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

// The one copy of a type name that items and listings carry: a desktop of thousands of files has a handful of type
// names. Kept for the process's life; null for none; any thread.
const std::wstring* kept_type_name(std::wstring_view name);

// A type name as an item, a listing's entry or a change's facts carry it: the kept copy, as cheap as a pointer.
class type_name_ref {
 public:
  type_name_ref() = default;
  type_name_ref(std::wstring_view name) : kept_(kept_type_name(name)) {}
  type_name_ref(const std::wstring& name) : kept_(kept_type_name(name)) {}
  type_name_ref(const wchar_t* name) : kept_(name ? kept_type_name(name) : nullptr) {}
  bool empty() const { return kept_ == nullptr; }
  const wchar_t* c_str() const { return kept_ ? kept_->c_str() : L""; }

 private:
  const std::wstring* kept_ = nullptr;
};

// Type names asked once per kind: a name depends on whether the entry is a folder and on its extension only.
class type_names_by_kind {
 public:
  // The name of a found entry with these attributes; empty when the shell gave none (the next entry of its kind
  // asks again).
  type_name_ref of(const std::wstring& path, DWORD attributes);

 private:
  std::map<std::wstring, type_name_ref> names_;
  std::wstring kind_;  // the kind asked for, kept so that asking for a known kind makes no copy
};
