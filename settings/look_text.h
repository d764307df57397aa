#pragma once
// The texts the look and hot key controls of the settings window show and take, as plain rules without windows:
//   - a colour text is "#" and exactly six hexadecimal digits (either letter case); anything else is no colour;
//   - a box colour shows red, green, blue in that order; a font colour keeps red in its low byte, so its text
//     shows the low byte first ("#112233" is 0x..332211);
//   - a font size is a whole number from kMinFontSize to kMaxFontSize.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace settings {

inline constexpr int kMinFontSize = 6;
inline constexpr int kMaxFontSize = 72;

// The 24-bit value of "#RRGGBB" (first pair in bits 16-23), or nothing when the text is not of that form.
std::optional<std::uint32_t> parse_colour_text(const std::wstring& text);
// "#RRGGBB" of a box colour (bits 16-23 first), in upper case.
std::wstring box_colour_text(std::uint32_t argb);
// A font colour from its text: the first pair in bits 0-7, the third in bits 16-23, alpha 0xFE.
std::optional<std::uint32_t> parse_font_colour_text(const std::wstring& text);
// "#" and bits 0-7, 8-15, 16-23 of a font colour, in upper case.
std::wstring font_colour_text(std::uint32_t colour);
// A font size from its text, or nothing when it is not a whole number in the range above.
std::optional<int> parse_font_size(const std::wstring& text);

}  // namespace settings
