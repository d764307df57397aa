#pragma once
// The path on disk of one item of the payload archive, checked before anything is written: an item may only land
// inside the install folder.
#include <windows.h>

#include <functional>
#include <string>

namespace setup {

// The disk path of `item` (a path inside the archive, "/" or "\" between its parts) below `install_dir`; empty when
// the item is unsafe:
//   - empty, or starting with "\" or "/";
//   - holding ":" anywhere (drive letters and alternate streams alike);
//   - holding an empty part ("a//b", a trailing separator) or a ".." part;
//   - or whose full path (GetFullPathNameW) does not lie inside the full path of the install folder (device names
//     such as "CON" and parts the system trims, such as trailing dots, show up here).
std::wstring safe_item_disk_path(const std::wstring& install_dir, const std::wstring& item);

// A path's attributes as GetFileAttributesW gives them (INVALID_FILE_ATTRIBUTES when there is nothing), or as a
// test's view of the disk gives them.
using attributes_fn = std::function<DWORD(const std::wstring& path)>;
DWORD file_attributes(const std::wstring& path);

// A reparse point's tag (IO_REPARSE_TAG_...), read without following it; 0 when the path is none or its tag cannot
// be read. Or a test's view of the disk.
using reparse_tag_fn = std::function<DWORD(const std::wstring& path)>;
DWORD reparse_tag(const std::wstring& path);

// Whether a reparse point of `tag` redirects its path elsewhere: the name surrogates (junctions, mount points,
// symbolic links). A deduplicated file or a cloud placeholder redirects nothing; a tag that cannot be read (0)
// counts as redirecting.
bool tag_redirects(DWORD tag);

// True when a part of `relative` below `install_dir` that exists is a reparse point that redirects its path (a
// junction, a symbolic link, a mount point): a path through it may lead anywhere, whatever its text says.
bool passes_reparse_point(const std::wstring& install_dir, const std::wstring& relative,
                          const attributes_fn& attributes = file_attributes, const reparse_tag_fn& tag = reparse_tag);

// Clears the read-only attribute of the file at `path` (`attributes` as read) so that it can be replaced or
// deleted, but never through a link: a reparse point's attributes are those of what it leads to, and a file of
// several names (hard links) is another name's file as well. False when the file stays read-only (a link itself is
// deleted or replaced without its attributes changed).
bool clear_read_only(const std::wstring& path, DWORD attributes);

// The full path of a folder (GetFullPathNameW) without a trailing separator, or empty when it has none.
std::wstring full_folder_path(const std::wstring& dir);

// True when `path` lies strictly inside `folder` (both full paths, compared without regard to case).
bool path_is_inside(const std::wstring& path, const std::wstring& folder);

}  // namespace setup
