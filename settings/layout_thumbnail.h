#pragma once
// The picture of a saved layout in the layout page's list: its thumbnail "<name>-thumb.png" (268 x 160), made from
// its screenshot "<name>.png" when it is missing.
#include <string>

namespace settings {

inline constexpr int kThumbWidth = 268;
inline constexpr int kThumbHeight = 160;

// Draws the whole picture `image` stretched into a new 268 x 160 32-bit ARGB bitmap and saves it as PNG at
// `thumb`; false when the picture cannot be read or the file cannot be written (GDI+ must be running).
bool make_thumbnail(const std::wstring& image, const std::wstring& thumb);

// The picture a row shows: the thumbnail when it exists; else the thumbnail made from the screenshot; else, when
// that could not be written, the screenshot itself; with neither file, the thumbnail path all the same (nothing is
// drawn).
std::wstring layout_picture(const std::wstring& thumb, const std::wstring& image);

}  // namespace settings
