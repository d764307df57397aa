/*
 * Supplies the defaults behind the theme values and moves part of those values to and from JSON.
 * Reads and writes go through settings_group by value name, so a value that was never stored shows
 * its default. The default font and the corner default each come from a process-wide source that
 * can be replaced; while a source is empty, the built-in answer is used.
 */
#include "frame/stheme.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "frame/json_doc.h"
#include "frame/picture_path.h"
#include "frame/shell_settings.h"
#include "frame/system_info.h"

namespace frame {

namespace {

// The static lives inside the function, so it is constructed on first use even when another static
// initialiser installs a source.
std::function<font_info()>& font_source() {
  static std::function<font_info()> source;
  return source;
}

std::function<bool()>& version_source() {
  static std::function<bool()> source;
  return source;
}

font_info icon_title_font() {
  font_info f;
  LOGFONTW lf{};
  if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0)) {
    f.face = lf.lfFaceName;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // A negative lfHeight is a character height, so the sign is dropped after scaling to 96 dpi:
    // -18 at 144 dpi becomes -12 and then 12.
    f.size = std::abs(MulDiv(lf.lfHeight, 96, dpi > 0 ? dpi : 96));
  }
  // Reached with 0 when the query failed or the height was 0.
  if (f.size == 0) f.size = 12;
  f.color = 0xFEFEFEFE;
  f.shadow = listview_shadow() ? 2 : 0;
  return f;
}

std::wstring font_value(const wchar_t* prefix, const wchar_t* what) { return std::wstring(prefix) + L"Font" + what; }

}  // namespace

void stheme::set_default_font_source(std::function<font_info()> source) { font_source() = std::move(source); }
void stheme::set_major_above_10_source(std::function<bool()> source) { version_source() = std::move(source); }

font_info stheme::default_font() { return font_source() ? font_source()() : icon_title_font(); }

int stheme::round_corner() const {
  const bool newer = version_source() ? version_source()() : is_major_above_10();
  return read_int(kRoundCorner, newer ? 10 : 0);
}

// The value names are built from the prefix, so "tab" reads tabFontName, tabFontSize and so on.
// write_font must build the same names.
font_info stheme::read_font(const wchar_t* prefix) const {
  font_info f = default_font();
  f.face = read_string(font_value(prefix, L"Name").c_str(), f.face);
  f.size = read_int(font_value(prefix, L"Size").c_str(), f.size);
  // The colour passes through int with its bits unchanged, so 0xFEFEFEFE survives although it is
  // negative as an int.
  f.color = static_cast<std::uint32_t>(read_int(font_value(prefix, L"Color").c_str(), static_cast<int>(f.color)));
  f.shadow = read_int(font_value(prefix, L"Shadow").c_str(), f.shadow);
  return f;
}

void stheme::write_font(const wchar_t* prefix, const font_info& f) const {
  write_string(font_value(prefix, L"Name").c_str(), f.face);
  write_int(font_value(prefix, L"Size").c_str(), f.size);
  write_int(font_value(prefix, L"Color").c_str(), static_cast<int>(f.color));
  write_int(font_value(prefix, L"Shadow").c_str(), f.shadow);
}

bool stheme::to_json(Json::Value& value) const {
  // An object passed in keeps its other members; anything else is replaced.
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  // Exported unsigned, because the import reads unsigned numbers: the default 0xFF000000 goes out
  // as 4278190080, not as a negative number.
  uint_to_json(static_cast<std::uint32_t>(box_color()), value["box_color"]);
  uint_to_json(static_cast<std::uint32_t>(box_alpha()), value["box_alpha"]);
  bool_to_json(show_border(), value["show_border"]);
  uint_to_json(static_cast<std::uint32_t>(round_corner()), value["roundCorner"]);
  uint_to_json(static_cast<std::uint32_t>(lnk_arrow()), value["lnkArrow"]);
  wstring_to_json(bk_image(), value["bkImage"]);
  return true;
}

// A member that is absent or does not convert leaves the stored value alone, and the result is
// still true. Only a value that is not an object gives false.
bool stheme::from_json(const Json::Value& value) const {
  if (!value.isObject()) return false;
  const struct {
    const char* member;
    const wchar_t* name;
  } numbers_first[] = {{"box_color", kBoxColor}, {"box_alpha", kBoxAlpha}};
  for (const auto& n : numbers_first) {
    std::uint32_t v = 0;
    if (const Json::Value* m = find_member(value, n.member); m && json_uint(*m, v)) write_int(n.name, static_cast<int>(v));
  }
  bool on = false;
  if (const Json::Value* m = find_member(value, "show_border"); m && json_bool(*m, on)) set_show_border(on);
  const struct {
    const char* member;
    const wchar_t* name;
  } numbers_then[] = {{"roundCorner", kRoundCorner}, {"lnkArrow", kLnkArrow}};
  for (const auto& n : numbers_then) {
    std::uint32_t v = 0;
    if (const Json::Value* m = find_member(value, n.member); m && json_uint(*m, v)) write_int(n.name, static_cast<int>(v));
  }
  std::wstring text;
  // A picture on another computer would be opened whenever a box is drawn: only a local one (or none) is taken.
  if (const Json::Value* m = find_member(value, "bkImage");
      m && json_to_wstring(*m, text) && (text.empty() || is_local_picture_path(text)))
    set_bk_image(text);
  return true;
}

}  // namespace frame
