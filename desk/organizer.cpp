#include "desk/organizer.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <random>

#include "desk/view_registry.h"
#include "desk/relayout.h"
#include "frame/cmdline.h"
#include "frame/scenter.h"
#include "items/category_data.h"
#include "items/file_operations.h"
#include "items/folder_view.h"
#include "items/shell_pidl.h"
#include "win/com.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

// The shell's move of one file (the shell's file operation: undo allowed, dialogs owned by the desktop window).
class shell_mover : public Iitem_mover {
 public:
  HRESULT move_to_folder(HWND owner, const std::wstring& folder, const std::shared_ptr<app_data>& item) override {
    if (!item || !item->pidl()) return E_INVALIDARG;
    PIDLIST_ABSOLUTE parsed = nullptr;
    if (FAILED(::SHParseDisplayName(folder.c_str(), nullptr, &parsed, 0, nullptr)) || !parsed) return E_FAIL;
    unique_pidl destination(parsed);
    // No dialog of the shell on the desktop's thread: nothing is asked (a name taken meanwhile gets a new one,
    // nothing is replaced) and a failure is answered, not shown.
    (void)owner;
    return move_items_quietly(destination.get(), pidl_list{item->pidl()});
  }
  HRESULT move_across(const std::vector<std::wstring>& files, const std::wstring& folder) override {
    const auto parse = [](const std::wstring& path) {
      PIDLIST_ABSOLUTE parsed = nullptr;
      return unique_pidl(SUCCEEDED(::SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, nullptr)) ? parsed : nullptr);
    };
    unique_pidl destination = parse(folder);
    if (!destination) return E_FAIL;
    std::vector<unique_pidl> owned;
    pidl_list items;
    for (const std::wstring& f : files) {
      owned.push_back(parse(f));
      if (!owned.back()) return E_FAIL;
      items.push_back(owned.back().get());
    }
    return move_items_with_progress(destination.get(), items);
  }
};

// The full, long form of a path without trailing separators (as given when that fails).
std::wstring normalised(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2]{};
  std::wstring out = path;
  if (DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
      n > 0 && n < std::size(full)) {
    out = full;
  }
  wchar_t long_form[MAX_PATH * 2]{};
  if (DWORD n = ::GetLongPathNameW(out.c_str(), long_form, static_cast<DWORD>(std::size(long_form)));
      n > 0 && n < std::size(long_form)) {
    out = long_form;
  }
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

// Whether a file lies directly in the user's or the public Desktop folder.
bool lies_on_desktop(const std::wstring& path) {
  std::wstring folder;
  if (!normal_folder_path(path, folder)) return false;
  const std::size_t cut = folder.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 >= folder.size()) return false;
  folder.resize(cut);
  return is_desktop_folder(folder.c_str());
}

// Whether two paths lie on one volume (a move between them is a rename); false when either volume is unknown.
bool on_one_volume(const std::wstring& a, const std::wstring& b) {
  const auto volume = [](const std::wstring& path) {
    wchar_t v[MAX_PATH * 2]{};
    return ::GetVolumePathNameW(path.c_str(), v, static_cast<DWORD>(std::size(v))) ? normalised(v) : std::wstring();
  };
  const std::wstring va = volume(a);
  return !va.empty() && same_name(va, volume(b));
}

std::wstring special_folder(int csidl) {
  wchar_t path[MAX_PATH]{};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

}  // namespace

std::shared_ptr<Iitem_mover> shell_item_mover() { return std::make_shared<shell_mover>(); }

std::wstring directory_tab_folder(const view_ptr& view) {
  view_ptr parent = view ? find_view(view->element().get_parent_id()) : nullptr;
  if (!parent || parent->category_type() != category_data::type_folder) return {};
  return parent->directory();
}

bool folder_takes_moved_files(const std::wstring& folder) {
  if (folder.empty() || ::PathIsUNCW(folder.c_str()) || folder.rfind(L"\\\\", 0) == 0) return false;
  const std::wstring path = normalised(folder);
  if (path.size() < 3 || path[1] != L':' || ::PathIsUNCW(path.c_str())) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const std::wstring root = path.substr(0, 2) + L"\\";
  const UINT drive = ::GetDriveTypeW(root.c_str());
  if (drive != DRIVE_FIXED && drive != DRIVE_REMOVABLE && drive != DRIVE_RAMDISK) return false;
  for (int csidl : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    const std::wstring startup = special_folder(csidl);
    if (!startup.empty() && same_name(normalised(startup), path)) return false;
  }
  return true;
}

std::wstring arrange_tips::next(const std::wstring& texts) {
  if (tips_.empty()) {
    size_t start = 0;
    while (start <= texts.size()) {
      const size_t bar = texts.find(L'|', start);
      const std::wstring piece = texts.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
      if (!piece.empty()) tips_.push_back(piece);
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    if (tips_.empty()) return {};
    const std::uint32_t seed = seed_ ? seed_() : static_cast<std::uint32_t>(::time(nullptr));
    std::mt19937 draw(seed);
    index_ = std::uniform_int_distribution<size_t>(0, tips_.size() - 1)(draw);
    return tips_[index_];
  }
  index_ = (index_ + 1) % tips_.size();
  return tips_[index_];
}

organizer::organizer(view_registry& views, organizer_options options)
    : views_(views),
      options_(std::move(options)),
      mover_(options_.mover ? options_.mover : shell_item_mover()),
      tips_(options_.tip_seed) {}

void organizer::organize(std::uint32_t box_id, bool by_user) {
  if (held_) return;
  view_ptr v = views_.view(box_id);
  if (!v) return;
  auto c = v->category();
  if (!c) return;
  app_list items;
  c->get_apps(items);
  view_list targets;
  last_placed_ = nullptr;
  const bool organize_hidden = frame::scenter::instance().organize_hide();
  stayed_.fill(0);
  for (const auto& item : items) {
    view_ptr t = place(v, item, false, organize_hidden);
    if (t && std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
  }
  make_queued_moves();
  post_moves_across();
  show_tab(last_placed_);
  last_placed_ = nullptr;
  if (!options_.desktop || v->is_auto_arranged() || frame::scenter::instance().organize_arrange()) v->renumber_slots();
  v->element().invalidate(nullptr, XPART_CONTENT);
  for (const view_ptr& t : targets) t->relayout(true);
  const bool first_start = options_.first_start && options_.first_start();
  if (options_.desktop && ((by_user && v->is_desktop_view()) || first_start)) show_arrange_tip();
  tell_stayed();
  views_.save_soon();
}

std::wstring organizer::stayed_tip(const stay_counts& stayed) {
  static const wchar_t* const kReasonTexts[] = {L"STRID_DESK_STAYED_NAME_TAKEN", L"STRID_DESK_STAYED_FOLDER_AWAY",
                                                L"STRID_DESK_STAYED_SHOWN_FOLDER", L"STRID_DESK_STAYED_MOVE_FAILED",
                                                L"STRID_DESK_STAYED_NOT_ON_DESKTOP"};
  static_assert(std::size(kReasonTexts) == std::tuple_size_v<stay_counts>);
  // The tip is one line: all the reasons at once would not fit it in every language, so it names the reason most
  // of the files stayed for and how many other reasons there were.
  long long total = 0;
  size_t main = 0;
  int others = -1;
  for (size_t i = 0; i < stayed.size(); ++i) {
    if (stayed[i] <= 0) continue;
    total += stayed[i];
    ++others;
    if (stayed[i] > stayed[main] || stayed[main] <= 0) main = i;
  }
  if (total == 0) return std::wstring();
  const auto fill = [](std::wstring text, const wchar_t* field, const std::wstring& value) {
    if (const size_t at = text.find(field); at != std::wstring::npos) text.replace(at, 2, value);
    return text;
  };
  std::wstring why = lang_text(kReasonTexts[main]);
  if (others > 0) {
    std::wstring more = lang_text(others == 1 ? L"STRID_DESK_STAYED_ONE_MORE" : L"STRID_DESK_STAYED_MORE");
    if (more.find(L"%s") != std::wstring::npos) why = fill(fill(more, L"%d", std::to_wstring(others)), L"%s", why);
  }
  return fill(lang_text(L"STRID_DESK_ORGANIZE_STAYED"), L"%d", std::to_wstring(total)) + L" " + why;
}

void organizer::tell_stayed() {
  const stay_counts stayed = stayed_;
  stayed_.fill(0);
  show_stayed(stayed);
}

void organizer::show_stayed(const stay_counts& stayed) {
  const std::wstring tip = stayed_tip(stayed);
  if (tip.empty()) return;
  last_stayed_tip_ = tip;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  get_xtips().show_tip(views_.host(), &cursor, last_stayed_tip_);
}

view_ptr organizer::multi_box() {
  if (view_ptr m = views_.view(kMultiBoxId)) {
    // The id may come from a layout or backup made anywhere: only a multi box on a desktop view is "My boxes".
    // Another box under that id takes no category tab (its items stay where they are).
    view_ptr p = parent_of(m);
    if (m->category_type() == category_data::type_multi && p && p->is_desktop_view()) return m;
    return nullptr;
  }
  view_ptr primary = views_.main_view();
  if (!primary) return nullptr;
  std::wstring name = lang_text(L"STRID_DESK_MULTI_BOX");
  if (name.empty()) name = L"My boxes";
  return views_.create_view(name, kMultiBoxId, RECT{}, primary->element_id(), category_data::type_multi,
                            user_desktop_path(), nullptr);
}

view_ptr organizer::place_by_category(const view_ptr& s, const std::shared_ptr<app_data>& item, bool single) {
  view_ptr t = place(s, item, single, frame::scenter::instance().organize_hide());
  if (single) {
    post_moves_across();
    tell_stayed();
  }
  return t;
}

view_ptr organizer::place(const view_ptr& s, const std::shared_ptr<app_data>& item, bool single,
                          bool organize_hidden) {
  if (held_ || !s || !item) return nullptr;
  frame::scenter& settings = frame::scenter::instance();
  if (!organize_hidden && item->is_hidden()) return nullptr;
  // Only an item whose facts were found knows whether it is a folder: one not found (a stored item whose folder
  // was not looked at yet, one going) stays where it is, and nothing is looked at here.
  if (!item->found_on_disk()) return nullptr;
  int rule = 0;
  const int arrange_id = settings.match_category(item->path(), item->is_directory(), rule);
  if (arrange_id == 0 || rule == 0) return nullptr;
  const auto a = static_cast<std::uint32_t>(arrange_id);

  view_ptr t;
  bool on_disk = false;
  view_ptr s_parent = find_view(s->element().get_parent_id());
  const bool in_directory_box = !s->is_desktop_view() && s_parent &&
                                s_parent->category_type() == category_data::type_folder;
  if (!in_directory_box) {
    if (!options_.desktop) return nullptr;
    t = views_.view(a);
    if (t) {
      view_ptr tp = find_view(t->element().get_parent_id());
      on_disk = tp && tp->category_type() == category_data::type_folder;
      // Only a rule the user bound to the tab moves files into its folder: a rule's own category that happens
      // to be a tab of a directory box moves nothing, on disk or between the boxes.
      if (on_disk && arrange_id == rule) return nullptr;
    } else {
      view_ptr m = multi_box();
      if (!m) return nullptr;
      const wchar_t* title = settings.category_title(rule);
      const wchar_t* tag = settings.category_tag(rule);
      t = views_.create_view(title ? title : L"", a, RECT{}, m->element_id(), category_data::type_category,
                             tag ? tag : L"", nullptr);
    }
  } else {
    // Every tab of a directory box shows its folder: the category gets a tab there, nothing moves on disk.
    const wchar_t* tag = settings.category_tag(arrange_id);
    if (!tag || !*tag) return nullptr;
    t = find_child_by_tag(s_parent, tag);
    if (!t) {
      const wchar_t* title = settings.category_title(arrange_id);
      const std::wstring dir = s_parent->directory();
      t = views_.create_view(title ? title : L"", 0, RECT{}, s_parent->element_id(), category_data::type_category,
                             tag, dir.c_str());
    }
  }
  if (!t || t->box_id() == s->box_id()) return nullptr;

  if (on_disk) {
    if (!move_on_disk(t, item)) return nullptr;
    if (!single) t->clear_sorted();
    return t;  // the file arrives through the folder watch
  }
  if (!single) t->clear_sorted();
  if (view_ptr holder = views_.view(item->category_id())) {
    if (single) {
      holder->move_app_to(item, t, -1, options_.desktop);
    } else {
      queue_move(holder, t, item);
    }
  } else {
    make_queued_moves();  // the target takes its items in their order
    // A new item that no box holds yet: a drop placement waiting on the source goes with it.
    if (const int kind = s->take_drop_placement(nullptr, true)) t->add_drop_placements(kind, nullptr, 1);
    views_.add_item(t, item);
  }
  // The tab that took the item shows. While a view is organised only the last one matters (selecting a tab lays
  // its box out again): organize() selects it once at the end.
  if (single) {
    show_tab(t);
  } else {
    last_placed_ = t;
  }
  return t;
}

void organizer::queue_move(const view_ptr& from, const view_ptr& to, const std::shared_ptr<app_data>& item) {
  for (queued_move& m : queued_) {
    if (m.from == from && m.to == to) {
      m.items.push_back(item);
      return;
    }
  }
  queued_.push_back(queued_move{from, to, app_list{item}});
}

void organizer::make_queued_moves() {
  std::vector<queued_move> moves;
  moves.swap(queued_);
  for (const queued_move& m : moves) m.from->move_apps_to(m.items, m.to, options_.desktop);
}

void organizer::show_tab(const view_ptr& t) {
  view_ptr tp = t ? find_view(t->element().get_parent_id()) : nullptr;
  if (tp && tp->is_folder_category()) tp->select_tab(t);
}

bool organizer::keeps_folder(const std::shared_ptr<app_data>& item, const std::wstring& folder) const {
  if (!item->is_directory()) return false;
  const std::wstring path = normalised(item->path());
  // `inner` is `outer` or lies inside it.
  const auto within = [](const std::wstring& inner, const std::wstring& outer) {
    if (outer.empty() || inner.size() < outer.size() || !same_name(inner.substr(0, outer.size()), outer)) return false;
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.back() == L'\\';
  };
  if (within(normalised(folder), path)) return true;
  // The quick box's folder boxes as well as the desktop's.
  std::vector<std::wstring> shown = view_registry::folders_shown_anywhere();
  if (options_.unmade_folders) {
    const std::vector<std::wstring> unmade = options_.unmade_folders();
    shown.insert(shown.end(), unmade.begin(), unmade.end());
  }
  return std::any_of(shown.begin(), shown.end(), [&](const std::wstring& f) { return within(normalised(f), path); });
}

bool organizer::move_on_disk(const view_ptr& target, const std::shared_ptr<app_data>& item) {
  // Only into the folder that the tab's own directory box shows, on a desktop view of this desktop: a tab whose
  // record names another folder (a layout from elsewhere) would send the file where no box shows it.
  const std::wstring folder = directory_tab_folder(target);
  if (item->is_namespace() || folder.empty()) return false;
  const auto stay = [this](stay_reason why) {
    ++stayed_[static_cast<size_t>(why)];
    return false;
  };
  if (!find_desktop_view(target->element_id())) return stay(stay_reason::folder_away);
  // Only the desktop's own files: a file of another folder that came to a desktop view (a folder box whose
  // changes reach no box) is not the rules' to move.
  if (!lies_on_desktop(item->path())) return stay(stay_reason::not_on_desktop);
  if (on_its_way(item->path())) return false;  // a move onto another drive takes it already
  std::wstring own = target->directory(), shown = folder;
  trim_path_separators(own);
  trim_path_separators(shown);
  if (!same_name(own, shown)) return stay(stay_reason::folder_away);
  if (keeps_folder(item, folder)) return stay(stay_reason::shown_folder);
  std::wstring dest = folder;
  if (dest.back() != L'\\') dest.push_back(L'\\');
  dest += ::PathFindFileNameW(item->path().c_str());
  if (!folder_takes_moved_files(folder)) return stay(stay_reason::folder_away);
  if (::GetFileAttributesW(dest.c_str()) != INVALID_FILE_ATTRIBUTES) return stay(stay_reason::name_taken);
  if (!on_one_volume(item->path(), folder)) {
    // A copy: it goes to the worker with the others of this organise bound to the folder.
    auto batch = std::find_if(across_.begin(), across_.end(),
                              [&](const move_across_batch& b) { return same_name(b.folder, folder); });
    if (batch == across_.end()) batch = across_.insert(across_.end(), move_across_batch{folder, {}});
    batch->files.push_back(item->path());
    return true;
  }
  if (FAILED(mover_->move_to_folder(views_.host(), folder, item))) return stay(stay_reason::move_failed);
  return true;
}

bool organizer::on_its_way(const std::wstring& path) const {
  const auto same = [&](const std::wstring& p) { return same_name(p, path); };
  return std::any_of(on_its_way_.begin(), on_its_way_.end(), same) ||
         std::any_of(across_.begin(), across_.end(), [&](const move_across_batch& b) {
           return std::any_of(b.files.begin(), b.files.end(), same);
         });
}

void organizer::post_moves_across() {
  std::vector<move_across_batch> batches;
  batches.swap(across_);
  for (move_across_batch& b : batches) {
    std::shared_ptr<Iitem_mover> mover = mover_;
    const ui_jobs::ticket posted = moves_.post<int>(
        ui_jobs::kOneLane,
        [mover, files = b.files, folder = b.folder](const ui_jobs::stop_token&) {
          const win::com_init com;
          if (com.ok() && SUCCEEDED(mover->move_across(files, folder))) return 0;
          return static_cast<int>(std::count_if(files.begin(), files.end(), [](const std::wstring& f) {
            return ::GetFileAttributesW(f.c_str()) != INVALID_FILE_ATTRIBUTES;
          }));
        },
        [this, files = b.files](int&& stayed) { moved_across(files, stayed); });
    if (posted == 0) {
      stayed_[static_cast<size_t>(stay_reason::move_failed)] += static_cast<int>(b.files.size());
      continue;
    }
    on_its_way_.insert(on_its_way_.end(), b.files.begin(), b.files.end());
  }
}

void organizer::moved_across(const std::vector<std::wstring>& files, int stayed) {
  for (const std::wstring& f : files) {
    auto at = std::find_if(on_its_way_.begin(), on_its_way_.end(), [&](const std::wstring& p) { return same_name(p, f); });
    if (at != on_its_way_.end()) on_its_way_.erase(at);
  }
  stay_counts counts{};
  counts[static_cast<size_t>(stay_reason::move_failed)] = stayed;
  show_stayed(counts);
}

void organizer::unbind_rules(const std::function<bool(std::uint32_t box_id)>& stale) {
  auto rules = frame::scenter::instance().category();
  if (!rules || !stale) return;
  std::vector<int> unbound;
  for (const frame::category_rule& r : rules->rules()) {
    if (r.arrangeid != r.id && stale(static_cast<std::uint32_t>(r.arrangeid))) unbound.push_back(r.id);
  }
  for (int id : unbound) rules->set_arrange_id(id, id);
  if (!unbound.empty()) rules->save();
}

void organizer::show_arrange_tip() {
  const std::wstring tip = tips_.next(lang_text(L"STRID_DESK_ARRANGE_TIPS"));
  if (tip.empty()) return;
  ++tips_shown_;
  last_tip_ = tip;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  get_xtips().show_tip(views_.host(), &cursor, tip);
}

}  // namespace desk
