/*
 * Matches desktop views to monitors from plain names and rectangles. The pairing starts with every
 * monitor name unclaimed; each view in list order keeps its own name, takes one by rectangle or
 * becomes an orphan, and the names left over need a new view. Set lookups and direct comparisons
 * both lower-case names, so they agree on what is equal.
 */
#include "desk/relayout.h"

#include <algorithm>
#include <cwctype>

namespace desk {

namespace {

std::wstring lowered(const std::wstring& s) {
  std::wstring out = s;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

bool equal_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LONG area(const RECT& r) {
  const LONG w = r.right - r.left;
  const LONG h = r.bottom - r.top;
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

bool name_less::operator()(const std::wstring& a, const std::wstring& b) const { return lowered(a) < lowered(b); }

bool same_name(const std::wstring& a, const std::wstring& b) { return lowered(a) == lowered(b); }

pairing pair_views_with_monitors(const std::vector<view_facts>& views, const std::map<std::wstring, RECT>& monitors) {
  pairing out;
  for (const auto& [name, rc] : monitors) out.new_names.insert(name);
  // Tags as they are after the renames so far (a rename makes its new name taken).
  std::vector<std::wstring> tags;
  for (const view_facts& v : views) tags.push_back(v.tag);

  for (size_t i = 0; i < views.size(); ++i) {
    const view_facts& v = views[i];
    // The first view with a tag claims the name; a second one with the same tag no longer finds it
    // and has to match by rectangle.
    if (auto it = out.new_names.find(v.tag); it != out.new_names.end()) {
      out.new_names.erase(it);
      continue;
    }
    // A monitor, in name order, still without a view, whose work area is this view's rectangle.
    std::wstring match;
    for (const std::wstring& name : out.new_names) {
      auto m = std::find_if(monitors.begin(), monitors.end(),
                            [&](const auto& entry) { return same_name(entry.first, name); });
      if (m != monitors.end() && equal_rect(m->second, v.rect)) {
        match = name;
        break;
      }
    }
    // A later view may still carry the matched name as its tag. Taking it here would leave two
    // views on one monitor, so this view becomes an orphan instead.
    const bool taken = !match.empty() && std::any_of(tags.begin(), tags.end(), [&](const std::wstring& t) {
      return same_name(t, match);
    });
    if (!match.empty() && !taken) {
      out.renames.emplace_back(i, match);
      tags[i] = match;
      out.new_names.erase(match);
    } else {
      out.orphans.insert(v.tag);
      out.orphan_views.push_back(i);
    }
  }
  // Stable, so orphans that share a tag stay in list order.
  std::stable_sort(out.orphan_views.begin(), out.orphan_views.end(),
                   [&](size_t a, size_t b) { return name_less{}(views[a].tag, views[b].tag); });
  return out;
}

std::optional<std::pair<size_t, size_t>> primary_move(const std::vector<view_facts>& views,
                                                      const std::wstring& primary_name) {
  std::optional<size_t> a;
  std::optional<size_t> b;
  for (size_t i = 0; i < views.size(); ++i) {
    if (views[i].primary) a = i;
    if (views[i].name == primary_name) b = i;
  }
  if (a && b && *a != *b) return std::make_pair(*a, *b);
  return std::nullopt;
}

bool box_needs_pull_back(const RECT& view, RECT& box, const RECT& title, int min_cx, int min_cy) {
  bool changed = false;
  // One pixel short is tolerated: with a minimum of 100, a width of 99 stays and 98 grows to 100.
  if (box.right - box.left < min_cx - 1) {
    box.right = box.left + min_cx;
    changed = true;
  }
  if (box.bottom - box.top < min_cy - 1) {
    box.bottom = box.top + min_cy;
    changed = true;
  }
  RECT inside{};
  if (!::IntersectRect(&inside, &title, &view)) inside = RECT{};
  // At least 80 percent of the title must lie within the view: for 200 x 20 = 4000, a visible 3200
  // is enough and 3199 is not.
  return area(inside) < area(title) * 80 / 100 || changed;
}

}  // namespace desk
