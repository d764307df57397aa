#pragma once
// box_maps: what every container of boxes keeps (the desktop's container and the quick box's content): the views
// by box id, the items by path hash and the items shown as cut, with the steps both take on them. A view and an
// item are kept in step: an item is in `items` exactly while a view of `views` shows it.
//
// Also the parts of registering a view that both containers share: its element's look, joining its tab box, and
// taking in the items its record stored.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desk/box_look.h"
#include "desk/box_view.h"
#include "items/app_icon.h"
#include "items/enum_folder.h"
#include "items/monitor_folder.h"

namespace desk {

struct box_maps {
  std::map<std::uint32_t, view_ptr> views;
  std::map<std::uint64_t, std::shared_ptr<app_data>> items;
  std::vector<std::uint64_t> cut;

  // The view registered under a box id; null when none.
  view_ptr view(std::uint32_t id) const;
  // The item of a path; null for an empty or unknown path.
  std::shared_ptr<app_data> item(const std::wstring& path) const;
  // The box that holds an item (by the item's box id); null when none.
  view_ptr box_of(const std::shared_ptr<app_data>& item) const;
  // The first directory box (ascending box id) whose tag is `tag`, letter case ignored.
  view_ptr directory_box(const std::wstring& tag) const;

  // Enter an item and show it in a view / take it out of both / give it a new path. False when the view or the
  // item is missing (a rename also for an empty path).
  bool add_item(const view_ptr& view, const std::shared_ptr<app_data>& item);
  // Many at once: the box takes them in one step and repaints once.
  void add_items(const view_ptr& view, const app_list& list);
  bool remove_item(const view_ptr& view, const std::shared_ptr<app_data>& item);
  bool rename_item(const view_ptr& view, const std::shared_ptr<app_data>& item, const std::wstring& path);
  // An item that took its new path (with its facts and names) already, known by `old_hash` till now: entered under
  // its new path and shown again. False when the view or the item is missing.
  bool renamed_item(const view_ptr& view, const std::shared_ptr<app_data>& item, std::uint64_t old_hash);

  // Items that left because their files went are remembered for kDepartedKeptMs: a file that comes back under the
  // same path in that time (an editor's save that deletes the file and renames another onto its name, read in two
  // batches of the watcher, or listed again meanwhile) takes the box and place its item had.
  static constexpr ULONGLONG kDepartedKeptMs = 5000;
  struct departed_place {
    std::uint32_t box_id = 0;
    std::int32_t position = -1;
    ULONGLONG at = 0;  // GetTickCount64 when it left
    app_record record;  // what a save keeps of the item meanwhile
  };
  std::unordered_map<std::uint64_t, departed_place> departed;
  // Before an item leaves because its file went.
  void note_departed(const std::shared_ptr<app_data>& item);
  // The box a path's item left within that time, and its place there (taken once); null when none, or when the
  // box is gone.
  view_ptr departed_box(const std::wstring& path, std::int32_t* position);
  // An item that comes back into a box at a place it had (a box that keeps itself in order sorts it in).
  bool take_back(const view_ptr& view, const std::shared_ptr<app_data>& item, std::int32_t position);
  // A new item whose path's item left within that time goes back into that box at that place (entered and shown
  // there): every road that brings a file in (the watcher's, a listing's) asks this first. False when none left.
  bool take_back_departed(const std::shared_ptr<app_data>& item);
  // What a save takes (the records of views and their child views) keeps each item that left within that time in
  // the record of its box at its place, unless an item of its path is shown again: an end in that time does not
  // write the file as gone, and the next start's look at the stored items decides.
  void keep_departed(std::vector<view_record>& records) const;

  // A box going away hands its items (hidden ones too) to `receiver`, which is laid out once; with no receiver
  // they leave. An item the receiver cannot take by a move is still given to it when `keep_refused` (a desktop
  // file never drops out of the boxes), and leaves otherwise.
  void hand_over_items(const view_ptr& from, const view_ptr& receiver, bool keep_refused);
  // The view leaves `views` (under its box id and under any other id it was registered with).
  void forget_view(const view_ptr& view);

  // The stored items of a view just registered: each one that `exists` and is not shown yet comes in at its
  // stored slot (all in one pass); every other one leaves the record. Then the view is laid out.
  void take_stored_items(const view_ptr& view, const std::function<bool(const app_data&)>& exists);
  // One part of that pass, in the order of the record (stored_items takes a long record a part at a time): the
  // view was cleared of its sorting before the first part and is laid out after the last.
  void take_stored_part(const view_ptr& view, std::span<const std::shared_ptr<app_data>> stored,
                        const std::function<bool(const app_data&)>& exists);

  // A directory box's folder was listed: each listed file that `exists` and is not shown yet comes into the leader
  // tab, made from what the listing read (item_of_listing); one shown already takes the listing's names, and its
  // facts when it had none (take_listed). A tab that was empty starts with no selection at its origin; the tab is
  // laid out. True when an item shown already took facts.
  bool take_listing(const view_ptr& leader, const file_list& files,
                    const std::function<bool(const std::wstring&)>& exists);

  // Items shown without facts (a cache's, of a folder not looked at during the start) take the facts read for
  // them: each box shows them as they are now (a hidden one leaves the view, a folder sorts among folders), every
  // box sorting once.
  using read_facts = std::vector<std::pair<std::shared_ptr<app_data>, file_facts>>;
  void take_facts(const read_facts& read);

  // The clipboard's cut files were read (clipboard_cuts): the items cut now are marked, those no longer cut lose
  // their mark.
  void update_cut_marks(const std::vector<std::wstring>& now_cut);

  // An extracted icon reaches its item's box; the box that showed it, or null (no icon, an item gone).
  view_ptr deliver_icon(const icon_request& request) const;
};

// The item of a listed entry, from the facts and names the listing read on its thread: nothing is asked of the
// disk or the shell. Null for an entry without a path, or a file the listing found gone when it read its facts. An
// entry a stand-in lister gave without facts reads them here (null when they say it is gone).
std::shared_ptr<app_data> item_of_listing(const file& entry);
// An item a listing names again (one of a cache, made before its folder was listed) takes the type name the
// listing read, and its shown name while it has none: nothing is asked of the shell on the UI thread. When it has
// no facts yet and the listing read them, true, and they are added to `facts` (box_maps::take_facts gives them).
bool take_listed(const std::shared_ptr<app_data>& item, const file& entry, box_maps::read_facts& facts);

// The first child view (in element order) of `box` whose tag is `tag`, letter case ignored; null for a missing
// box or an empty tag.
view_ptr find_child_by_tag(const view_ptr& box, const std::wstring& tag);

// A new box's record takes its parent box's look (icon size, list mode, sorting, shortcut arrows, fonts) and its
// scale; nothing for a parent that is no box view.
void inherit_parent_look(category_data& record, const view_ptr& parent);

// The element of a view about to be created takes the state and fonts of its record (`look`, with the settings'
// defaults) and the settings that follow the user (`auto_tab`).
void apply_element_look(const view_ptr& view, const resolved_look& look, bool auto_tab);
// A box (no desktop view) also takes its frame: colours, corner, caption and title; one with tabs its tab bar.
void apply_box_frame(const view_ptr& view, const resolved_look& look);
// A view created under a box with tabs joins it as the last tab; the box's stored selected tab shows (the first
// tab when it stored none).
void join_tab_box(const view_ptr& view, const view_ptr& box);

// A volume arrived (DBT_DEVICEARRIVAL) or left (DBT_DEVICEREMOVECOMPLETE) on the lowest drive of a unit mask:
// `arrived` is given the folders of the directory boxes on an arrived drive (the owner looks for them off its
// thread and lists those found again); a removed drive's folders are no longer watched.
void follow_volume_change(const box_maps& maps, WPARAM event, LPARAM unit_mask, monitor_folder& watcher,
                          const std::function<void(std::vector<std::wstring> folders)>& arrived);

}  // namespace desk
