#pragma once
// The desktop's cache as the program tests read and prepare it: what desk.cache says (boxes and the items in
// them), and a cache as an earlier run left it with one box of given items.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/json_doc.h"
#include "items/app_data.h"
#include "items/category_data.h"

namespace program_test {

// What a desk cache says: box id -> (rect, parent box id), and item path (lower case) -> (box id, position).
struct cache_snapshot {
  struct box {
    RECT rect{};
    std::uint32_t parent = 0;
    int type = 0;
    std::wstring name;
    std::wstring tag;
    bool expand = true;
    std::uint32_t sel_tab = 0;
    int icon_cx = 0;
    Json::Value json;  // the whole record
  };
  std::map<std::uint32_t, box> boxes;
  std::map<std::wstring, std::pair<std::uint32_t, int>> items;
};

inline void walk_cache_view(const Json::Value& view, std::uint32_t parent, cache_snapshot& out) {
  const Json::Value& c = view["category"];
  const std::uint32_t id = c["id"].asUInt();
  cache_snapshot::box b;
  b.rect = RECT{c["pos_left"].asInt(), c["pos_top"].asInt(), c["pos_right"].asInt(), c["pos_bottom"].asInt()};
  b.parent = parent;
  b.type = c["category_type"].asInt();
  frame::json_to_wstring(c["name"], b.name);
  frame::json_to_wstring(c["category_tag"], b.tag);
  b.expand = c["expand"].asBool();
  b.sel_tab = c["sel_tab_id"].asUInt();
  b.icon_cx = c["icon_size_cx"].asInt();
  b.json = c;
  out.boxes[id] = b;
  for (const Json::Value& a : c["apps"]) {
    std::wstring path;
    frame::json_to_wstring(a["file_path"], path);
    for (auto& ch : path) ch = static_cast<wchar_t>(towlower(ch));
    out.items[path] = {id, a["position"].asInt()};
  }
  for (const Json::Value& f : view["folders"]) walk_cache_view(f, id, out);
}

inline bool read_desk_cache(const std::wstring& path, cache_snapshot& out) {
  Json::Value doc;
  if (!frame::load_json_file(path, doc, frame::cache_document_key()) || !doc["fence"].isArray()) return false;
  out = {};
  for (const Json::Value& v : doc["fence"]) walk_cache_view(v, 0, out);
  return true;
}

// Writes `cache_file` as an earlier run left it: the primary monitor's desktop view (of `desktop`) holding one
// category box `name` at `rect` with these items; the box's id, 0 when the cache could not be written.
inline std::uint32_t write_desk_cache_with_box(const std::wstring& cache_file, const std::wstring& desktop,
                                               const wchar_t* name, const RECT& rect,
                                               const std::vector<std::wstring>& items) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  std::wstring monitor = mi.szDevice;
  for (auto& ch : monitor) ch = static_cast<wchar_t>(towlower(ch));
  auto desk_view = category_data::create(monitor.c_str(), 0, mi.rcWork, category_data::type_desktop,
                                         monitor.c_str(), desktop.c_str());
  auto box = category_data::create(name, 0, rect, category_data::type_category, L"", desktop.c_str());
  if (!desk_view || !box) return 0;
  for (const std::wstring& p : items) {
    auto a = app_data::create(p);
    a->set_position(static_cast<int>(box->apps().size()));
    box->add_app(a);
  }
  Json::Value doc(Json::objectValue), dv(Json::objectValue), bv(Json::objectValue);
  desk_view->to_json(dv["category"]);
  box->to_json(bv["category"]);
  bv["folders"] = Json::Value(Json::arrayValue);
  dv["folders"].append(bv);
  doc["fence"].append(dv);
  return frame::save_json_file(cache_file, doc, frame::cache_document_key()) ? box->id() : 0;
}

}  // namespace program_test
