#pragma once
// Checked readers of the memory blocks that other programs hand over through drag and drop and the clipboard
// (any process can put any bytes under any format). A block is read only within its size: a file list that does
// not end inside its block, or a count the block cannot hold, is never believed.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// CF_HDROP: a DROPFILES header, then names (wide or in the ANSI code page), each zero-terminated, the list
// ended by an empty name. Appends every name at its full length and answers true; false (nothing appended)
// when the block is smaller than the header, its name offset lies outside it, or the list does not end in it.
bool read_hdrop(const void* block, size_t size, std::vector<std::wstring>& names);

// The count at the start of a "Shell IDList Array" (CIDA: the count, then count + 1 offsets), as far as the
// block holds that many entries; 0 for a block under 4 bytes.
UINT cida_count(const void* block, size_t size);

// The count at the start of "FileGroupDescriptorW" (wide: 592 bytes an entry) or "FileGroupDescriptor"
// (332 bytes), as far as the block holds that many entries; 0 for a block under 4 bytes.
UINT file_group_count(const void* block, size_t size, bool wide);

// A 32-bit value at the start of a block ("Preferred DropEffect"); false for a block under 4 bytes.
bool read_block_dword(const void* block, size_t size, DWORD& value);

// A copy of a global memory block (the clipboard's or a medium's), as large as the system says it is; empty
// when it cannot be locked.
std::vector<BYTE> copy_global(HGLOBAL global);
