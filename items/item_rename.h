#pragma once
// What the rename editor's final text does to the items being renamed, decided apart from the shell and the
// disk: the one file name a single rename gives, and the names a group rename gives each item of the group.
//
// The typed text is outside input: a text holding a path separator, a reserved character or a control
// character, or one that is empty or only dots and spaces once trimmed, renames nothing; the result is always a
// bare file name, so a rename never moves an item to another folder. Names are built without a fixed buffer;
// a name longer than a file system can hold is refused.
#include <functional>
#include <string>
#include <vector>

// The longest file name component the file systems take.
inline constexpr size_t kMaxFileNameLength = 255;

// The file name part of a path (after its last \ or /); the folder part is the rest, its separator included.
std::wstring rename_file_part(const std::wstring& path);
std::wstring rename_folder_part(const std::wstring& path);
// The extension of a file name from its last dot ("" without one, or when the only dot leads the name).
std::wstring rename_extension(const std::wstring& file_name);

// The new file name of the item at old_path shown with the title, from the typed text: leading spaces and
// control characters dropped; when the title is not the file name (the shell hides the extension) the old
// extension is added back; trailing dots dropped. Empty when nothing is to be renamed (the text cannot be a
// name, or the name is the old one).
std::wstring rename_target_name(const std::wstring& text, const std::wstring& old_path, const std::wstring& title);
// The typed text would be a name (as above) longer than a file name may be (kMaxFileNameLength).
bool rename_text_too_long(const std::wstring& text, const std::wstring& old_path, const std::wstring& title);

// One item of a group rename: its full path and whether it is a folder.
struct rename_member {
  std::wstring path;
  bool directory = false;
};

// The new full paths of a group rename (the renamed item first, then the others): every item gets the new name's
// base (the new name without the renamed item's own extension) followed by its own extension; folders and files
// without an extension get none. A name taken on the disk (taken answers for a full path) or already given to an
// earlier item of the group gets " (2)", " (3)" ... before the extension. An empty path: that item keeps its
// name. The result has one path per member; all empty when the new name cannot be used.
std::vector<std::wstring> group_rename_paths(const std::vector<rename_member>& group, const std::wstring& new_name,
                                             const std::function<bool(const std::wstring&)>& taken);

// Where the rename editor's preselection ends in a title: before the extension when the title shows it (it is the
// file name of the item's path; the shell's flag and its names disagree under some systems) and the item is
// neither a shortcut nor a folder, at the last dot when that is not the first character; otherwise the whole
// title. At most 0xFFFF (the editor's selection word).
size_t rename_selection_end(const std::wstring& title, const std::wstring& path, bool shortcut, bool folder);
