#pragma once
// Moving files and folders onto another drive by copying them, cancellable at any moment from another thread: the
// road of a move with progress where the shell's file operation engine cannot be had.
//
// Each entry is copied into the folder under a passing name ("<name>~moving"), renamed to its own name once the
// copy is whole, and only then does the original go. So an end that cuts the copy short never leaves a file cut
// short under a real name. A cancel or a failure removes the copy being made (for a folder, everything this move
// made of it) and leaves the original; an entry whose name is taken in the folder stays. Links inside a folder are
// not followed: such a folder stays.
//
// Only what was copied, and is still as it was copied (the same file, size and write time), is deleted: a file
// that another program changed or replaced after its copy was taken stays where it was, and its copy (still under
// the passing name) is removed again; a file or folder added to a folder while it was copied stays in it, and so
// does that folder. A file held open (it cannot be deleted) stays in both places. Whatever stayed makes the move
// answer ERROR_PARTIAL_COPY: the entry went only in part.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr wchar_t kMovingSuffix[] = L"~moving";

// Moves the entries (full paths) into `folder` one after another. Asks `cancelled` between pieces of a copy; once
// it answers true, the copy under way is removed and the rest stays. S_OK when all moved;
// HRESULT_FROM_WIN32(ERROR_CANCELLED) when cancelled; HRESULT_FROM_WIN32(ERROR_PARTIAL_COPY) when something of
// an entry stayed where it was (the entries after it were still moved); another failure otherwise (the entries
// before it moved).
HRESULT move_by_copying(const std::vector<std::wstring>& sources, const std::wstring& folder,
                        const std::function<bool()>& cancelled, DWORD piece_bytes = 1 << 20);
