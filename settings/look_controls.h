#pragma once
// What the two look pages of the settings window (box looks, icon looks) share: the installed font names, the
// four controls that edit one font (face list, size, colour, shadow), and the entry list of boxes the desk window
// answers with (the all-boxes entry, the desktop's boxes, the quick box's entries, by group and then by id, the
// first entry of each later group marked by a border).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frame/font_info.h"

namespace ui {
class CheckBox;
class Combo;
class RichEdit;
class Window;
}  // namespace ui

namespace settings {

// Font names ordered and told apart without regard to letter case.
struct less_ignoring_case {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using font_name_set = std::set<std::wstring, less_ignoring_case>;
// The full names of the installed fonts (vertical "@" variants left out).
font_name_set installed_font_names();

// The row height of the entry lists and font lists.
inline constexpr int kLookRowHeight = 28;

// One entry of a page's box list.
struct look_entry {
  std::uint32_t id = 0;
  std::wstring name;
  std::int32_t group = 0;
};
// Fills a combo box with the entries ordered by group, then by id (the entries come in ascending id); the first
// entry of a group other than the one before it (starting from group 0) gets a border of the skin colour
// "blue2_normal". Selects entry 0 without events.
void fill_look_entries(ui::Combo& combo, std::vector<look_entry> entries);

// The four controls of one font; any of them may be missing.
class font_controls {
 public:
  // Finds the controls by name and binds them: each change writes the font that `current` points to (null: no
  // entry, nothing happens) and calls `apply`. A size that is not a whole number from 6 to 72, or a colour text
  // that is not "#" and six hexadecimal digits, is refused: the field shows the current value again and `refused`
  // gets the language id of the text that names the accepted form.
  void bind(ui::Window& window, const wchar_t* face, const wchar_t* size, const wchar_t* colour,
            const wchar_t* shadow, const font_name_set& names, std::function<frame::font_info*()> current,
            std::function<void()> apply, std::function<void(const wchar_t* text_id)> refused);
  // Shows a font without events; a face that is not installed leaves the face list's selection as it is.
  void show(const frame::font_info& font) const;

 private:
  ui::Combo* face_ = nullptr;
  ui::RichEdit* size_ = nullptr;
  ui::RichEdit* colour_ = nullptr;
  ui::CheckBox* shadow_ = nullptr;
  const font_name_set* names_ = nullptr;
};

}  // namespace settings
