#pragma once
// Parsing of the values written in layout files: numbers, colours, rectangles, sizes, switches and the attribute
// lists of classes and image descriptions.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

bool ParseInt(std::wstring_view text, int& value);
bool ParseDouble(std::wstring_view text, double& value);
// "true"/"false" and "1"/"0" (letter case ignored).
bool ParseBool(std::wstring_view text, bool& value);
// "#AARRGGBB", "#RRGGBB" (opaque), or the name of a colour of the global resources.
bool ParseColor(std::wstring_view text, uint32_t& argb);
// "left,top,right,bottom".
bool ParseRect(std::wstring_view text, RECT& rect);
// "cx,cy".
bool ParseSize(std::wstring_view text, SIZE& size);
// name="value" pairs separated by spaces; values in double or single quotes ("a='1' b=\"x y\"").
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text);
// The names of a "class" value: separated by one or more spaces (only the space character), empty ones dropped.
std::vector<std::wstring> SplitClassNames(std::wstring_view classes);

}  // namespace ui
