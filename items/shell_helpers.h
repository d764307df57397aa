#pragma once
// Shell helpers shared by the box views, the item model and the containers: binding, executing and naming
// items by their PIDLs (the shell's item ID lists, freed with CoTaskMemFree), the clipboard formats a box
// accepts, reading the clipboard's files, and a few system facts.
//
// HRESULT helpers pass the shell's result through; argument checks give E_FAIL. Clipboard format names are
// registered once, on first use. Everything foreign (clipboard and drop data) is read through the checked
// readers of drop_blocks.h.
#include <windows.h>
#include <oleidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/clipboard.h"

// Binds to the folder (or other object) at an absolute PIDL from the desktop folder; the empty PIDL is the
// desktop folder itself. E_FAIL for a null PIDL.
HRESULT bind_to_desktop_child(LPCITEMIDLIST pidl, REFIID riid, void** out);

// Runs a verb (null or empty: the default one) on the item with the shell's execute call, shown normally;
// `parameters` and `directory` may be null. True when the shell started it.
bool shell_execute_pidl(HWND owner, const wchar_t* verb, const wchar_t* parameters, const wchar_t* directory,
                        LPCITEMIDLIST pidl);

// The shell's properties of `count` children of `parent`, or with count 0 of `parent` itself.
HRESULT show_properties(LPCITEMIDLIST parent, const LPCITEMIDLIST* children, HWND owner, UINT count);

// The info tip of a parsing name, cut to the buffer.
HRESULT info_tip_of_path(const wchar_t* parsing_name, wchar_t* buffer, UINT length);
// The info tip an item's IQueryInfo gives, cut to the buffer.
HRESULT copy_info_tip(IQueryInfo* info, wchar_t* buffer, UINT length);

// The file-system path of a PIDL; for a library, the path of its default save folder; nothing on failure.
std::optional<std::wstring> pidl_file_system_path(LPCITEMIDLIST pidl);
// The file-system path of a shell item, or of the default save folder of the library it is, loaded into
// `library` (a fresh shell library object; null: none).
std::optional<std::wstring> item_file_system_path(IShellItem* item, IShellLibrary* library);

// True when the volume of a drive letter sits on USB or IEEE 1394; false when it cannot be asked, and for a
// character that is no drive letter (nothing is opened then).
bool is_external_drive(wchar_t letter);
// The parsing names of the folders the computer folder lists (its drives, in the shell's order). False when the
// computer folder or its list is not available.
bool list_computer_folders(std::vector<std::wstring>& out);

// The formats a box accepts for paste and drop, each {no target device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}:
// CF_HDROP, "FileGroupDescriptor", "FileGroupDescriptorW", "Shell IDList Array", with `with_text` CF_TEXT and
// CF_UNICODETEXT, then CF_DIBV5.
std::vector<FORMATETC> drop_formats(bool with_text);

// How many items a data object carries: the names of its CF_HDROP, else the count of the first of
// "Shell IDList Array", "FileGroupDescriptor", "FileGroupDescriptorW" it gives; 0 for none. Malformed data
// counts as absent.
UINT drop_file_count(IDataObject* data);

// Drops a data object on a drop target as the shell's own paste does (SHSimulateDrop); the target's effect comes
// back in `effect`. False when the shell lacks the entry point or an argument is null.
bool simulate_drop(IDropTarget* target, IDataObject* data, DWORD key_state, POINTL point, DWORD* effect);

// What a read of the clipboard's files found: files read (possibly none for the mask), no such files there, or a
// clipboard that another program held open for all of the wait.
enum class clipboard_read { files, absent, busy };

// The files on the clipboard, opened with win::open_clipboard_waiting(`open_wait_ms`). `absent` when it does not hold
// both "Preferred DropEffect" (4 bytes or more) and a well-formed CF_HDROP. With a non-zero mask nothing is
// appended unless the stored effect shares a bit with the mask; otherwise every name is appended.
clipboard_read read_clipboard(std::vector<std::wstring>& paths, DWORD effect_mask,
                              DWORD open_wait_ms = win::kClipboardOpenWaitMs);

// read_clipboard() as a truth value: true only for `files`.
bool read_clipboard_files(std::vector<std::wstring>& paths, DWORD effect_mask);

// The text in the ANSI code page, only when every character has an exact form there (no best fit, no default
// character); nothing for an empty text or one that does not convert exactly.
std::optional<std::string> wide_to_ansi(std::wstring_view text);

// Registered clipboard formats.
UINT preferred_drop_effect_format();  // "Preferred DropEffect"
UINT shell_id_list_format();          // "Shell IDList Array"
UINT drop_description_format();       // "DropDescription"
