/*
 * Turns the remembered box and item places of a monitor set into JSON and back, and computes the
 * keys under which such a set is looked up. A set writes its two keys and a list of screens, and
 * each screen writes its own settings, boxes and item slots; reading takes the same path and drops
 * values that category_data rejects. The key functions reduce a list of monitors to strings and
 * hash them, while the overlap test works on plain rectangles and touches none of the stored
 * state.
 */
#include "desk/multi_mirror.h"

#include <algorithm>

#include "items/category_data.h"
#include "win/strings.h"

namespace desk {

namespace {

// The result starts as the fallback, so a missing member yields it without an error.
std::int32_t read_int(const Json::Value& object, const char* name, std::int32_t fallback = 0) {
  std::int32_t v = fallback;
  if (const Json::Value* m = frame::find_member(object, name)) frame::json_int(*m, v);
  return v;
}

std::uint32_t read_uint(const Json::Value& object, const char* name) {
  std::uint32_t v = 0;
  if (const Json::Value* m = frame::find_member(object, name)) frame::json_uint(*m, v);
  return v;
}

std::uint64_t read_uint64(const Json::Value& object, const char* name) {
  std::uint64_t v = 0;
  if (const Json::Value* m = frame::find_member(object, name)) frame::json_uint64(*m, v);
  return v;
}

}  // namespace

bool screen_mirror::to_json(Json::Value& value, int, int) {
  // Whatever the caller's value held before is replaced, so no old members survive.
  value = Json::Value(Json::objectValue);
  frame::wstring_to_json(name, value[kKeyName]);
  frame::uint_to_json(arrange_type, value[kKeyArrangeType]);
  frame::int_to_json(sort_type, value[kKeySortType]);
  frame::int_to_json(icon_size_cx, value[kKeyIconCx]);
  frame::int_to_json(icon_size_cy, value[kKeyIconCy]);
  Json::Value boxes(Json::arrayValue);
  for (const auto& [id, rc] : boxs) {
    Json::Value b(Json::objectValue);
    frame::int_to_json(rc.left, b[kKeyLeft]);
    frame::int_to_json(rc.top, b[kKeyTop]);
    frame::int_to_json(rc.right, b[kKeyRight]);
    frame::int_to_json(rc.bottom, b[kKeyBottom]);
    frame::uint_to_json(id, b[kKeyId]);
    boxes.append(b);
  }
  value[kKeyBoxes] = boxes;
  Json::Value apps(Json::arrayValue);
  for (const auto& [hash, pos] : apphashs) {
    Json::Value a(Json::objectValue);
    frame::uint64_to_json(hash, a[kKeyHash]);
    frame::int_to_json(pos, a[kKeyPos]);
    apps.append(a);
  }
  value[kKeyApps] = apps;
  return true;
}

bool screen_mirror::from_json(const Json::Value& value, int, int) {
  if (const Json::Value* m = frame::find_member(value, kKeyName)) frame::json_to_wstring(*m, name);
  arrange_type = read_uint(value, kKeyArrangeType);
  sort_type = read_int(value, kKeySortType);
  icon_size_cx = read_int(value, kKeyIconCx);
  icon_size_cy = read_int(value, kKeyIconCy);
  // An arrangement or icon size that is none of the possible ones is not recorded; a box whose place is
  // impossible is not remembered.
  if (!category_data::arrange_type_ok(arrange_type)) arrange_type = 0;
  // Width and height are judged as a pair: one bad side resets both to 0.
  if (!category_data::icon_size_ok(SIZE{icon_size_cx, icon_size_cy})) icon_size_cx = icon_size_cy = 0;
  if (const Json::Value* boxes = frame::find_member(value, kKeyBoxes); boxes && boxes->isArray()) {
    for (const Json::Value& b : *boxes) {
      RECT rc{read_int(b, kKeyLeft), read_int(b, kKeyTop), read_int(b, kKeyRight), read_int(b, kKeyBottom)};
      if (!category_data::rect_ok(rc)) continue;
      boxs.emplace(read_uint(b, kKeyId), rc);  // a repeated id keeps the first
    }
  }
  if (const Json::Value* apps = frame::find_member(value, kKeyApps); apps && apps->isArray()) {
    // An entry without a slot reads as -1 (not placed), so it cannot be mistaken for slot 0. A
    // repeated hash keeps its first slot.
    for (const Json::Value& a : *apps) apphashs.emplace(read_uint64(a, kKeyHash), read_int(a, kKeyPos, -1));
  }
  return true;
}

bool multi_mirror::to_json(Json::Value& value, int, int) {
  value = Json::Value(Json::objectValue);
  frame::uint64_to_json(hash, value[kKeyHash]);
  frame::uint64_to_json(second_hash, value[kKeySecondHash]);
  Json::Value list(Json::arrayValue);
  // The map key is not written; reading rebuilds it from the screen's own name, so the two must
  // agree for a screen to come back under the same key.
  for (const auto& [name, screen] : smirrors) {
    Json::Value s;
    if (screen) screen->to_json(s);
    list.append(s);
  }
  value[kKeyScreens] = list;
  return true;
}

bool multi_mirror::from_json(const Json::Value& value, int, int) {
  hash = read_uint64(value, kKeyHash);
  second_hash = read_uint64(value, kKeySecondHash);
  if (const Json::Value* list = frame::find_member(value, kKeyScreens); list && list->isArray()) {
    for (const Json::Value& s : *list) {
      auto screen = std::make_shared<screen_mirror>();
      screen->from_json(s);
      // Of two screens with the same name the first in the list stays.
      smirrors.emplace(screen->name, screen);
    }
  }
  return true;
}

std::uint64_t fnv1a_utf16(const std::wstring& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (wchar_t c : text) {
    // Cutting each character to 16 bits fixes the bytes hashed: L'A' (0x0041) feeds 0x41, then
    // 0x00.
    const auto unit = static_cast<std::uint16_t>(c);
    for (std::uint8_t byte : {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
      h ^= byte;
      // The product wraps modulo 2^64, which the hash relies on. Stored keys depend on these
      // constants and the byte order.
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

std::uint64_t mirror_key(const std::vector<monitor_set_entry>& views, std::uint64_t* second) {
  std::vector<std::wstring> sorted;
  std::wstring in_order;
  for (const monitor_set_entry& v : views) {
    const std::wstring tail = v.tag + L"-" + std::to_wstring(v.width) + L"-" + std::to_wstring(v.height) + L"-" +
                              std::to_wstring(v.scale);
    // A primary 1920 x 1080 monitor "A" at 100 percent gives "1-A-1920-1080-100" here and
    // "A-1920-1080-100" for the second key. Making another monitor primary therefore changes only
    // the first key.
    sorted.push_back(std::wstring(v.primary ? L"1-" : L"0-") + tail);
    in_order += tail;
  }
  // Sorting makes the first key independent of the order in which the views are listed; the second
  // keeps that order.
  std::sort(sorted.begin(), sorted.end());
  std::wstring joined;
  for (const auto& s : sorted) joined += s;
  if (second) *second = fnv1a_utf16(in_order);
  return fnv1a_utf16(joined);
}

bool rects_allow_mirror(const std::vector<RECT>& rects) {
  for (size_t i = 0; i < rects.size(); ++i) {
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const RECT& a = rects[i];
      const RECT& b = rects[j];
      // Negative when the two lie apart, which the test below treats as no overlap.
      const LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
      const LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      // Both sides must exceed 10: an overlap of 10 x 500 passes, one of 11 x 11 fails.
      if (w > 10 && h > 10) return false;
    }
  }
  return true;
}

}  // namespace desk
