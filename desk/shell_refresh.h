#pragma once
// shell_refresh: brings boxes in line with the shell's view settings and with the disk. Hidden items are shown
// exactly when the shell shows hidden files, hidden system items when it shows both hidden and protected files
// (the item's own rule, app_data::is_shown, which arriving files follow too); a hidden item stays in its box's record (and so in the cache) while it is not shown. Items whose files are
// gone, or that no longer belong to their box's folder, leave; those of a folder that cannot be reached (a share or
// a drive that is away) stay, as for a failed listing. Single-click mode and title underlining are read
// from the shell again. Runs for every box when the shell state changed, for one box (and its tabs) on its
// refresh command or F5.
#include <cstdint>

#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "desk/box_maps.h"
#include "items/app_data.h"

namespace desk {

class view_registry;

// Refreshes a view and its tabs (tabs first): cached pictures dropped, items `keeps` rejects taken out of the view
// and the maps, hidden items shown or hidden by the shell's rule, sorted again, click mode, underlining and fonts
// read again, repainted.
// `facts` gives a kept item its file facts (by default read from the disk here).
using keeps_item = std::function<bool(const view_ptr& view, const std::shared_ptr<app_data>& item)>;
using item_facts = std::function<void(app_data& item)>;
void refresh_view_tree(const view_ptr& view, box_maps& maps, const keeps_item& keeps, const item_facts& facts = nullptr);

// What a refresh asks its container about files.
struct refresh_files {
  using facts_answers = std::unordered_map<std::uint64_t, file_facts>;
  // Reads the file facts of paths on a worker and hands them to the callback on this thread; false when they were
  // not asked for (no lane: the view stays as it is). Null: the refresh looks at the files itself (no jobs).
  std::function<bool(std::vector<std::wstring>, std::function<void(const facts_answers&)>)> read_later;
  // Whether an item's file is there, and whether an item belongs in a box.
  std::function<bool(const std::wstring& path)> exists;
  keeps_item belongs;  // null: every item
};

class shell_refresh {
 public:
  // Told when no lane could be had for a refresh's looks (nothing was refreshed).
  static constexpr const wchar_t* kRefreshNotNowText = L"STRID_DESK_REFRESH_NOT_NOW";

  shell_refresh(view_registry& views, refresh_files files) : views_(views), files_(std::move(files)) {}

  // The view of a box id with its tabs; an id that names no view refreshes every desktop view. The user is told
  // when no lane could be had for the looks.
  void refresh(std::uint32_t box_id);

 private:
  // With the desktop's jobs running the files are looked at on a worker (a share that stops answering holds no
  // window) and the view is refreshed when the answers come, if it is still shown.
  // False when no lane took the looks (the view stays as it is).
  bool refresh_view(const view_ptr& view);
  void apply(const view_ptr& view, const std::unordered_map<std::uint64_t, file_facts>* facts);

  view_registry& views_;
  refresh_files files_;
};

}  // namespace desk
