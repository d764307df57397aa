#pragma once
// The font record shared by box titles, tabs, item labels and the theme settings.
#include <cstdint>
#include <string>

namespace frame {

struct font_info {
  std::wstring face;        // empty: the default face
  int size = 0;
  std::uint32_t color = 0;  // ARGB
  int shadow = 0;           // 2: the text is drawn with a shadow, 0: without

  bool operator==(const font_info&) const = default;
};

}  // namespace frame
