#pragma once
// The remembered places of all boxes and loose desktop items for one set of monitors (`multi_mirror`), made of
// one `screen_mirror` per monitor, with their JSON forms (the values of "mirror.cache"), the key of a monitor
// set and the validity test that decides whether a snapshot may be stored or applied.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/json_doc.h"

namespace desk {

class screen_mirror : public Json::Ijsonizable {
 public:
  static constexpr const char* kKeyName = "name";
  static constexpr const char* kKeyArrangeType = "arrange_type";
  static constexpr const char* kKeySortType = "sort_type";
  static constexpr const char* kKeyIconCx = "icon_size_cx";
  static constexpr const char* kKeyIconCy = "icon_size_cy";
  static constexpr const char* kKeyBoxes = "boxs";
  static constexpr const char* kKeyApps = "apphashs";
  static constexpr const char* kKeyLeft = "left";
  static constexpr const char* kKeyTop = "top";
  static constexpr const char* kKeyRight = "right";
  static constexpr const char* kKeyBottom = "bottom";
  static constexpr const char* kKeyId = "id";
  static constexpr const char* kKeyHash = "hash";
  static constexpr const char* kKeyPos = "pos";

  std::wstring name;
  std::uint32_t arrange_type = 0;
  std::int32_t sort_type = 0;
  std::int32_t icon_size_cx = 0;
  std::int32_t icon_size_cy = 0;
  std::map<std::uint32_t, RECT> boxs;             // box id -> full rectangle in the desktop view's client area
  std::map<std::uint64_t, std::int32_t> apphashs;  // item hash -> slot (-1 not placed)

  // Always true.
  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  // Lenient; always true.
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override;
};

class multi_mirror : public Json::Ijsonizable {
 public:
  static constexpr const char* kKeyHash = "hash";
  static constexpr const char* kKeyScreens = "smirrors";
  // Not in files of older versions (read as 0: found by the first key only).
  static constexpr const char* kKeySecondHash = "second_hash";

  std::uint64_t hash = 0;
  std::uint64_t second_hash = 0;  // the set's second key (no primary flag, list order)
  std::map<std::wstring, std::shared_ptr<screen_mirror>> smirrors;  // by device name

  bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) override;
  bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) override;
};

using mirror_map_t = std::map<std::uint64_t, std::shared_ptr<multi_mirror>>;

// One desktop view as the key of a monitor set sees it.
struct monitor_set_entry {
  std::wstring tag;  // device name
  int width = 0;
  int height = 0;
  int scale = 100;   // percent
  bool primary = false;
};

// 64-bit FNV-1a over the UTF-16 code units of the text (low byte first), no terminator.
std::uint64_t fnv1a_utf16(const std::wstring& text);

// The key of the set (the sorted "primary-tag-width-height-scale" strings) and, when asked, the second key
// (the "tag-width-height-scale" strings in list order). The offset basis for an empty set.
std::uint64_t mirror_key(const std::vector<monitor_set_entry>& views, std::uint64_t* second = nullptr);

// The validity test on boxes already reduced to what they show (rolled-up boxes to their title strips, boxes
// that no longer exist dropped): false when two rectangles of one monitor overlap by more than 10 x 10 pixels.
bool rects_allow_mirror(const std::vector<RECT>& rects);

}  // namespace desk
