/*
 * Turns colour and font size texts into numbers and back, without touching any control or shared
 * state. Both colour parsers go through parse_colour_text and both formatters through hex_text;
 * the font versions differ only in byte order and the added alpha.
 */
#include "settings/look_text.h"

#include <commctrl.h>

#include <cstdio>

namespace settings {

namespace {

int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The masks let callers pass shifted values with higher bits still set, and keep the text at 7
// characters plus the terminator, which just fills the buffer.
std::wstring hex_text(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
  wchar_t buf[8];
  std::swprintf(buf, 8, L"#%02X%02X%02X", first & 0xFF, second & 0xFF, third & 0xFF);
  return buf;
}

}  // namespace

std::optional<std::uint32_t> parse_colour_text(const std::wstring& text) {
  if (text.size() != 7 || text[0] != L'#') return std::nullopt;
  std::uint32_t value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

std::wstring box_colour_text(std::uint32_t argb) { return hex_text(argb >> 16, argb >> 8, argb); }

std::optional<std::uint32_t> parse_font_colour_text(const std::wstring& text) {
  const std::optional<std::uint32_t> v = parse_colour_text(text);
  if (!v) return std::nullopt;
  const std::uint32_t first = *v >> 16 & 0xFF, second = *v >> 8 & 0xFF, third = *v & 0xFF;
  // "#112233" parses to 0x112233; swapping the outer bytes gives 0xFE332211.
  return 0xFE000000u | third << 16 | second << 8 | first;
}

std::wstring font_colour_text(std::uint32_t colour) { return hex_text(colour, colour >> 8, colour >> 16); }

std::optional<int> parse_font_size(const std::wstring& text) {
  // Three digits at most keep the sum below 1000, so it cannot overflow; "012" is still taken as
  // 12.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int size = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    size = size * 10 + (c - L'0');
  }
  if (size < kMinFontSize || size > kMaxFontSize) return std::nullopt;
  return size;
}

}  // namespace settings
