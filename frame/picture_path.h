#pragma once
// Which picture files the boxes may show as their background: only files on this computer's own drives. A picture
// on another computer (a "\\server\share" name, a drive letter mapped to a share) would be opened whenever a box
// is drawn, stalling the desktop and connecting to that computer; device names and relative paths name no file
// the user chose.
#include <string>

namespace frame {

// The tip that tells why such a picture was refused.
inline constexpr wchar_t k_picture_not_local_tip[] = L"STRID_DESK_PICTURE_NOT_LOCAL";

// True for a full path on a local drive ("C:\..." or "C:/...", also behind "\\?\"), the drive not a network one
// and there; false for anything else, an empty path included. Nothing is opened: only the drive is asked.
bool is_local_picture_path(const std::wstring& path);

}  // namespace frame
