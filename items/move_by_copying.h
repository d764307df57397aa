#pragma once
// Moving files and folders onto another drive by copying them, cancellable at any moment from another thread: the
// road of a move with progress where the shell's file operation engine cannot be had.
//
// Each entry is copied into the folder under a passing name ("<name>~moving"), renamed to its own name once the
// copy is whole, and only then is the original deleted. So an end that cuts the copy short never leaves a file cut
// short under a real name. A cancel or a failure removes the copy being made (for a folder, everything this move
// made of it) and leaves the original; an entry whose name is taken in the folder stays. A copy whose original
// could not be deleted entirely (a file held open) is left in both places, and the move answers a failure.
// Links inside a folder are not followed: such a folder stays.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr wchar_t kMovingSuffix[] = L"~moving";

// Moves the entries (full paths) into `folder` one after another. Asks `cancelled` between pieces of a copy; once
// it answers true, the copy under way is removed and the rest stays. S_OK when all moved;
// HRESULT_FROM_WIN32(ERROR_CANCELLED) when cancelled; another failure otherwise (the entries before it moved).
HRESULT move_by_copying(const std::vector<std::wstring>& sources, const std::wstring& folder,
                        const std::function<bool()>& cancelled, DWORD piece_bytes = 1 << 20);
