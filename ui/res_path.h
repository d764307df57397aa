#pragma once
// Resource paths: the rules by which layouts, images and language tables are named, in the archive and on disk.
// "/" and "\" are the same separator everywhere.
#include <string>
#include <string_view>

namespace ui {

// True for "C:\...", "C:/...", "\\server\..." and paths that start with a separator.
bool IsAbsolutePath(std::wstring_view path);

// The entry name of a relative path inside an archive: separators become "/", empty and "." segments go, ".."
// takes the previous segment back. False (and `out` untouched) for an absolute path, an empty result, or a ".."
// that would climb above the archive's root.
bool NormalizeArchivePath(std::wstring_view path, std::wstring& out);

// The key under which an archive entry is looked up: NormalizeArchivePath, lower-cased.
bool ArchiveKey(std::wstring_view path, std::wstring& key);

// The path of an image's high-DPI copy: the sub-folder "dpi@250" of its folder ("a/b/c.png" -> "a/b/dpi@250/c.png",
// "a\c.png" -> "a\dpi@250\c.png"). A path without any separator has no such copy and is returned unchanged.
std::wstring GetDpiImagePath(std::wstring_view path);

// `base` + `rel` with exactly one separator between them (the separator style of `base`, "\" when it has none).
std::wstring JoinPath(std::wstring_view base, std::wstring_view rel);

// `path` with a separator at its end (added when missing; an empty path stays empty).
std::wstring WithTrailingSeparator(std::wstring_view path);

// True for a name that can be used as one path segment chosen from outside (a language name such as "en-US"):
// 1 to 64 characters of ASCII letters, digits, '-' and '_'.
bool IsPlainName(std::wstring_view name);

// Lower-cases ASCII letters (archive keys and case-insensitive lookups).
std::wstring AsciiLower(std::wstring_view text);

}  // namespace ui
