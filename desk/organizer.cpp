#include "desk/organizer.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "desk/view_registry.h"
#include "desk/relayout.h"
#include "frame/app_paths.h"
#include "frame/cmdline.h"
#include "frame/scenter.h"
#include "items/category_data.h"
#include "items/file_operations.h"
#include "items/file_presence.h"
#include "items/folder_view.h"
#include "items/move_by_copying.h"
#include "items/shell_pidl.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/timers.h"
#include "win/wait_guard.h"
#include "xlib/xtip.h"
#include "xlib/xutil.h"

namespace desk {

namespace {

// The shell's moves (its file operation: undo allowed, nothing asked; a copy onto another drive shows its progress).
class shell_mover : public Iitem_mover {
 public:
  explicit shell_mover(const file_engine& engine) : engine_(engine) {}
  HRESULT move_within(const std::wstring& file, const std::wstring& folder) override {
    unique_pidl destination = parse(folder), item = parse(file);
    if (!destination || !item) return E_FAIL;
    // Nothing is asked (a name taken meanwhile gets a new one, nothing is replaced) and a failure is answered.
    return move_items_quietly(destination.get(), pidl_list{item.get()}, engine_);
  }
  HRESULT move_across(const std::vector<std::wstring>& files, const std::wstring& folder,
                      const ui_jobs::stop_token& stop) override {
    unique_pidl destination = parse(folder);
    if (!destination) return E_FAIL;
    std::vector<unique_pidl> owned;
    pidl_list items;
    for (const std::wstring& f : files) {
      owned.push_back(parse(f));
      if (!owned.back()) return E_FAIL;
      items.push_back(owned.back().get());
    }
    return move_items_with_progress(destination.get(), items, [&stop] { return stop.stop_requested(); }, engine_);
  }

 private:
  file_engine engine_;
  static unique_pidl parse(const std::wstring& path) {
    PIDLIST_ABSOLUTE parsed = nullptr;
    return unique_pidl(SUCCEEDED(::SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, nullptr)) ? parsed : nullptr);
  }
};

// Whether a file lies directly in the user's or the public Desktop folder.
bool lies_on_desktop(const std::wstring& path) {
  std::wstring folder;
  if (!normal_folder_path(path, folder)) return false;
  const std::size_t cut = folder.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 >= folder.size()) return false;
  folder.resize(cut);
  return is_desktop_folder(folder.c_str());
}

// The folder that holds a path ("C:\\" for "C:\\x"); empty for a root ("C:\\", "\\\\server\\share").
std::wstring parent_of(std::wstring path) {
  if (path.empty() || ::PathIsRootW(path.c_str())) return {};
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  const size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut < 2) return {};
  return path.substr(0, cut == 2 && path[1] == L':' ? 3 : cut);
}

// The volume a reached path lies on ("C:\\", a mounted folder, "\\\\server\\share\\"); empty when unknown.
std::wstring volume_of(const std::wstring& final_path) {
  wchar_t v[MAX_PATH * 2]{};
  return ::GetVolumePathNameW(final_path.c_str(), v, static_cast<DWORD>(std::size(v))) ? std::wstring(v) : std::wstring();
}

// `inner` is `outer` or lies inside it, by their names (letter case ignored).
bool within(const std::wstring& inner, const std::wstring& outer) {
  if (outer.empty() || inner.size() < outer.size() || !same_name(inner.substr(0, outer.size()), outer)) return false;
  return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.back() == L'\\';
}

// The folders a rule must not move (those folder boxes show, the bound folder) and every folder that holds one, as
// the disk says they are: their volume and file id, links followed. Read on the worker, once per batch.
class kept_folders {
 public:
  kept_folders(const std::vector<std::wstring>& guarded, const path_reach& reach) : reach_(reach) {
    for (const std::wstring& g : guarded) {
      // The folder as reached, or the nearest folder above it that can be (one missing now still lies there),
      // and then every folder above that as reached.
      std::wstring at = g;
      reached_entry e;
      while (!at.empty() && !reach_(at, e)) at = parent_of(at);
      if (at.empty()) {
        // Nothing of its path answers (a share away): such a folder is known by its name alone.
        unreached_.push_back(g);
        continue;
      }
      ids_.insert({e.volume, e.index});
      for (std::wstring up = parent_of(e.final_path); !up.empty(); up = parent_of(up)) {
        reached_entry u;
        if (reach_(up, u)) ids_.insert({u.volume, u.index});
      }
    }
  }
  // Whether a folder must stay: it is one of them or holds one, or what it is cannot be read now.
  bool keeps(const std::wstring& folder) const {
    reached_entry e;
    if (!reach_(folder, e)) return true;
    if (ids_.count({e.volume, e.index})) return true;
    return std::any_of(unreached_.begin(), unreached_.end(), [&](const std::wstring& u) {
      return within(u, folder) || within(u, e.final_path);
    });
  }

 private:
  const path_reach& reach_;
  std::set<std::pair<DWORD, ULONGLONG>> ids_;
  std::vector<std::wstring> unreached_;
};

// Whether another program holds a file (or folder) open, by an open that shares nothing.
enum class alone { yes, held, gone, unknown };
alone open_alone(const std::wstring& path) {
  win::note_wait("open_alone", path);
  win::unique_handle h(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
  if (h) return alone::yes;
  const DWORD error = ::GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return alone::held;
  return presence_of_error(error) == file_presence::gone ? alone::gone : alone::unknown;
}

}  // namespace

std::shared_ptr<Iitem_mover> shell_item_mover(const file_engine& engine) { return std::make_shared<shell_mover>(engine); }

std::wstring directory_tab_folder(const view_ptr& view) {
  view_ptr parent = view ? find_view(view->element().get_parent_id()) : nullptr;
  if (!parent || parent->category_type() != category_data::type_folder) return {};
  return parent->directory();
}

bool reach_path(const std::wstring& path, reached_entry& out) {
  win::note_wait("reach_path", path);
  win::unique_handle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return false;
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!::GetFileInformationByHandle(entry.get(), &facts)) return false;
  std::vector<wchar_t> final_path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(entry.get(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < final_path.size()) {
      out.final_path.assign(final_path.data(), n);
      break;
    }
    final_path.resize(n + 1);
  }
  if (out.final_path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    out.final_path = L"\\\\" + out.final_path.substr(8);
  } else if (out.final_path.rfind(L"\\\\?\\", 0) == 0) {
    out.final_path = out.final_path.substr(4);
  }
  out.volume = facts.dwVolumeSerialNumber;
  out.index = (static_cast<ULONGLONG>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  return true;
}

bool folder_takes_moved_files(const std::wstring& folder, const path_reach& reach_given) {
  const path_reach& reach = reach_given ? reach_given : path_reach(reach_path);
  if (folder.empty() || ::PathIsUNCW(folder.c_str()) || folder.rfind(L"\\\\", 0) == 0) return false;
  reached_entry to;
  if (!reach(folder, to)) return false;
  // As reached: a link on a local drive may lead onto a share or another drive.
  const std::wstring& path = to.final_path;
  if (path.size() < 3 || path[1] != L':' || ::PathIsUNCW(path.c_str())) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const std::wstring volume = volume_of(path);
  const UINT drive = ::GetDriveTypeW((volume.empty() ? path.substr(0, 2) + L"\\" : volume).c_str());
  if (drive != DRIVE_FIXED && drive != DRIVE_REMOVABLE && drive != DRIVE_RAMDISK) return false;
  // The Startup folders by any path that reaches them (the profile keeps old junctions onto them).
  for (int csidl : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    reached_entry startup;
    const std::wstring at = frame::shell_folder_path(csidl);
    if (!at.empty() && reach(at, startup) && startup.volume == to.volume && startup.index == to.index) return false;
  }
  return true;
}

bool on_one_volume(const std::wstring& file, const std::wstring& folder, const path_reach& reach_given) {
  const path_reach& reach = reach_given ? reach_given : path_reach(reach_path);
  // The file's own folder as reached (the file itself may be a link), and the target folder as reached.
  reached_entry from, to;
  if (!reach(parent_of(file), from) || !reach(folder, to)) return false;
  const std::wstring a = volume_of(from.final_path);
  return !a.empty() && from.volume == to.volume && same_name(a, volume_of(to.final_path));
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
      tips_(options_.tip_seed) {
  frame::add_work_before_end(this);
  sink_.add(WM_TIMER, [](organizer* self, HWND, UINT, WPARAM id, LPARAM) -> LRESULT {
    if (id == kSettleTimer) self->settle_tick();
    return 0;
  });
}

organizer::~organizer() { frame::remove_work_before_end(this); }

void organizer::end_moves() {
  if (ended_) return;
  ended_ = true;
  // What waits is not moved any more.
  waiting_.clear();
  if (sink_.window()) win::stop_timer(sink_.window(), kSettleTimer);
  // Still registered while it waits: an end of the session that comes meanwhile gives the moves up.
  finish_work();
  frame::remove_work_before_end(this);
  moves_.stop();
}

void organizer::finish_work() {
  if (!moves_.wait_idle_answering(move_end_limit_ms_)) give_up_work();
}

void organizer::give_up_work() {
  // The move under way sees its stop token: the mover cancels it, which removes its partial copy.
  moves_.stop();
  moves_.wait_idle_answering(kGiveUpLimitMs);
}

void organizer::organize(std::uint32_t box_id, bool by_user) {
  if (held_) return;
  view_ptr v = views_.view(box_id);
  if (!v) return;
  auto c = v->category();
  if (!c) return;
  app_list items;
  c->get_apps(items);
  organize_items(v, items, by_user, false);
}

void organizer::facts_came() {
  if (held_ || unread_.empty()) return;
  std::map<std::uint32_t, app_list> ready;
  std::erase_if(unread_, [&](const unread_item& u) {
    const std::shared_ptr<app_data> item = u.item.lock();
    // Gone, or moved by the user meanwhile: no organise of this view takes it any more.
    if (!item || item->category_id() != u.box_id || !views_.view(u.box_id)) return true;
    if (!item->found_on_disk()) return false;
    ready[u.box_id].push_back(item);
    return true;
  });
  for (const auto& [box_id, items] : ready) {
    if (view_ptr v = views_.view(box_id)) organize_items(v, items, false, true);
  }
}

void organizer::organize_items(const view_ptr& v, const app_list& items, bool by_user, bool late) {
  view_list targets;
  last_placed_ = nullptr;
  const bool organize_hidden = frame::scenter::instance().organize_hide();
  stayed_.fill(0);
  for (const auto& item : items) {
    view_ptr t = place(v, item, false, organize_hidden);
    if (t && std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
  }
  make_queued_moves();
  post_moves();
  show_tab(last_placed_);
  last_placed_ = nullptr;
  if (!options_.desktop || v->is_auto_arranged() || frame::scenter::instance().organize_arrange()) v->renumber_slots();
  v->element().invalidate(nullptr, XPART_CONTENT);
  for (const view_ptr& t : targets) t->relayout(true);
  const bool first_start = options_.first_start && options_.first_start();
  if (options_.desktop && !late && ((by_user && v->is_desktop_view()) || first_start)) show_arrange_tip();
  tell_stayed();
  views_.save_soon();
}

std::wstring organizer::stayed_tip(const stay_counts& stayed) {
  static const wchar_t* const kReasonTexts[] = {L"STRID_DESK_STAYED_NAME_TAKEN", L"STRID_DESK_STAYED_FOLDER_AWAY",
                                                L"STRID_DESK_STAYED_SHOWN_FOLDER", L"STRID_DESK_STAYED_MOVE_FAILED",
                                                L"STRID_DESK_STAYED_NOT_ON_DESKTOP", L"STRID_DESK_STAYED_IN_USE",
                                                L"STRID_DESK_STAYED_BOXES_UNREAD"};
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
  show_stayed(stayed_tip(stayed));
}

void organizer::show_stayed(const std::wstring& tip) {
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
    post_moves();
    tell_stayed();
  }
  return t;
}

view_ptr organizer::place(const view_ptr& s, const std::shared_ptr<app_data>& item, bool single,
                          bool organize_hidden, bool settled) {
  if (held_ || !s || !item) return nullptr;
  frame::scenter& settings = frame::scenter::instance();
  if (!organize_hidden && item->is_hidden()) return nullptr;
  // Only an item whose facts were found knows whether it is a folder: one not found (a stored item whose folder
  // was not looked at yet, one going) stays where it is, and nothing is looked at here. An organise places it
  // once its facts come.
  if (!item->found_on_disk()) {
    const bool noted = std::any_of(unread_.begin(), unread_.end(), [&](const unread_item& u) {
      return u.box_id == s->box_id() && u.item.lock() == item;
    });
    if (!single && !item->is_namespace() && !noted) unread_.push_back({s->box_id(), item});
    return nullptr;
  }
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
    // The move is judged and made on the worker: the item stays where it is shown (a new one where it came) until
    // the folders' watch reports the file gone and arrived.
    if (move_on_disk(t, item, single, settled) && !single) t->clear_sorted();
    return nullptr;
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

std::optional<std::vector<std::wstring>> organizer::shown_folders() const {
  // The quick box's folder boxes as well as the desktop's.
  std::optional<std::vector<std::wstring>> shown = view_registry::folders_shown_anywhere();
  if (!shown) return std::nullopt;
  if (options_.unmade_folders) {
    const std::optional<std::vector<std::wstring>> unmade = options_.unmade_folders();
    if (!unmade) return std::nullopt;
    shown->insert(shown->end(), unmade->begin(), unmade->end());
  }
  return shown;
}

bool organizer::move_on_disk(const view_ptr& target, const std::shared_ptr<app_data>& item, bool single,
                             bool settled) {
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
  const auto waits = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const waiting_move& w) { return same_name(w.path, item->path()); });
  if (waits != waiting_.end() && waits->settles && !settled) return false;  // it settles first
  std::wstring own = target->directory(), shown_by_box = folder;
  trim_path_separators(own);
  trim_path_separators(shown_by_box);
  if (!same_name(own, shown_by_box)) return stay(stay_reason::folder_away);
  // A file that has just come (or was renamed) may still be an editor's: it goes once it settled.
  if (single && !settled) {
    wait_for(item, true);
    return true;
  }
  // A folder goes only while every folder box is known: the worker compares it with what they show.
  std::optional<std::vector<std::wstring>> shown;
  if (item->is_directory()) {
    shown = shown_folders();
    if (!shown) {
      wait_for(item, false);
      return stay(stay_reason::boxes_unread);
    }
  }
  // The rest looks at the disk: on the worker, with the others of this organise bound to the folder.
  auto batch = std::find_if(bound_.begin(), bound_.end(), [&](const move_batch& b) { return same_name(b.folder, folder); });
  if (batch == bound_.end()) batch = bound_.insert(bound_.end(), move_batch{folder, {}, {}});
  batch->files.push_back(bound_file{item->path(), item->is_directory(), settled});
  if (shown) batch->shown = std::move(*shown);
  return true;
}

void organizer::wait_for(const std::shared_ptr<app_data>& item, bool settles) {
  auto w = std::find_if(waiting_.begin(), waiting_.end(),
                        [&](const waiting_move& m) { return same_name(m.path, item->path()); });
  if (w == waiting_.end()) w = waiting_.insert(waiting_.end(), waiting_move{});
  w->item = item;
  w->path = item->path();
  w->folder = parent_of(item->path());
  w->quiet_since = now();
  w->settles = settles;
  if (HWND timer = sink_.window(); timer && !win::timer_is_set(timer, kSettleTimer)) {
    win::start_timer(timer, kSettleTimer, kSettleTickMs);
  }
}

void organizer::folder_stirred(const std::wstring& folder) {
  std::wstring changed = folder;
  trim_path_separators(changed);
  for (waiting_move& w : waiting_) {
    std::wstring own = w.folder;
    trim_path_separators(own);
    if (w.settles && same_name(own, changed)) w.quiet_since = now();
  }
}

void organizer::settle_tick() {
  const ULONGLONG at = now();
  const bool known = shown_folders().has_value();
  std::vector<std::shared_ptr<app_data>> due;
  for (auto w = waiting_.begin(); w != waiting_.end();) {
    const std::shared_ptr<app_data> item = w->item.lock();
    // Gone, or renamed (an editor's temporary file renamed onto its document): its move is not made.
    if (!item || views_.item(w->path) != item) {
      w = waiting_.erase(w);
      continue;
    }
    if (w->settles ? at - w->quiet_since < kSettleMs : !known) {
      ++w;
      continue;
    }
    due.push_back(item);
    w = waiting_.erase(w);
  }
  if (waiting_.empty() && sink_.window()) win::stop_timer(sink_.window(), kSettleTimer);
  if (due.empty() || held_ || ended_) return;
  // Placed again as the rules and boxes are now, to be moved at once.
  const bool organize_hidden = frame::scenter::instance().organize_hide();
  for (const std::shared_ptr<app_data>& item : due) {
    if (view_ptr source = views_.view(item->category_id())) place(source, item, true, organize_hidden, true);
  }
  post_moves();
  tell_stayed();
}

bool organizer::on_its_way(const std::wstring& path) const {
  const auto same = [&](const std::wstring& p) { return same_name(p, path); };
  return std::any_of(on_its_way_.begin(), on_its_way_.end(), same) ||
         std::any_of(bound_.begin(), bound_.end(), [&](const move_batch& b) {
           return std::any_of(b.files.begin(), b.files.end(), [&](const bound_file& f) { return same(f.path); });
         });
}

organizer::moves_result organizer::make_bound_moves(Iitem_mover& mover, const path_reach& reach_given,
                                                    const move_batch& batch, const ui_jobs::stop_token& stop) {
  using reason = organizer::stay_reason;
  const path_reach& reach = reach_given ? reach_given : path_reach(reach_path);
  const std::wstring& folder = batch.folder;
  organizer::moves_result left;
  const auto stay = [&](reason why, size_t n = 1) { left.stayed[static_cast<size_t>(why)] += static_cast<int>(n); };
  const auto there = [](const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  const auto in_folder = [&](const std::wstring& file) {
    return (folder.back() == L'\\' ? folder : folder + L"\\") + ::PathFindFileNameW(file.c_str());
  };
  if (!folder_takes_moved_files(folder, reach)) {
    stay(reason::folder_away, batch.files.size());
    return left;
  }
  const win::com_init com;
  if (!com.ok()) {
    stay(reason::move_failed, batch.files.size());
    return left;
  }
  std::optional<kept_folders> kept;  // read for the batch's first folder
  std::vector<std::wstring> across;
  for (const bound_file& f : batch.files) {
    if (!there(f.path)) continue;  // it went meanwhile: nothing to move
    if (f.directory) {
      if (!kept) {
        std::vector<std::wstring> guarded = batch.shown;
        guarded.push_back(folder);
        kept.emplace(guarded, reach);
      }
      if (kept->keeps(f.path)) {
        stay(reason::shown_folder);
        continue;
      }
    }
    switch (open_alone(f.path)) {
      case alone::gone:
        continue;
      case alone::held:
        if (f.settled) {
          left.busy.push_back(f.path);
        } else {
          stay(reason::in_use);
        }
        continue;
      case alone::unknown:
        stay(reason::move_failed);
        continue;
      case alone::yes:
        break;
    }
    if (there(in_folder(f.path))) {
      stay(reason::name_taken);
    } else if (!on_one_volume(f.path, folder, reach)) {
      across.push_back(f.path);  // a copy, with the shell's progress: all of them in one
    } else if (FAILED(mover.move_within(f.path, folder))) {
      stay(reason::move_failed);
    }
  }
  if (across.empty() || SUCCEEDED(mover.move_across(across, folder, stop))) return left;
  for (const std::wstring& f : across) {
    if (!there(f)) continue;
    // Where it was and in the bound folder too (under its name or its passing name): a folder's copy that ended
    // half-way.
    if (there(in_folder(f)) || there(in_folder(f) + kMovingSuffix)) {
      ++left.in_part;
    } else {
      stay(reason::move_failed);
    }
  }
  return left;
}

void organizer::post_moves() {
  std::vector<move_batch> batches;
  batches.swap(bound_);
  for (move_batch& b : batches) {
    // The organise's own stays are told with its first answer, in one tip.
    const stay_counts carried = stayed_;
    std::vector<std::wstring> files;
    for (const bound_file& f : b.files) files.push_back(f.path);
    const ui_jobs::ticket posted = moves_.post<moves_result>(
        ui_jobs::kOneLane,
        [mover = mover_, reach = options_.reach, batch = b](const ui_jobs::stop_token& stop) {
          return make_bound_moves(*mover, reach, batch, stop);
        },
        [this, files, carried](moves_result&& left) {
          for (size_t i = 0; i < carried.size(); ++i) left.stayed[i] += carried[i];
          moves_answered(files, left);
        });
    if (posted == 0) {
      stayed_[static_cast<size_t>(stay_reason::move_failed)] += static_cast<int>(b.files.size());
      continue;
    }
    stayed_.fill(0);
    on_its_way_.insert(on_its_way_.end(), files.begin(), files.end());
  }
}

void organizer::moves_answered(const std::vector<std::wstring>& files, const moves_result& left) {
  for (const std::wstring& f : files) {
    auto at = std::find_if(on_its_way_.begin(), on_its_way_.end(), [&](const std::wstring& p) { return same_name(p, f); });
    if (at != on_its_way_.end()) on_its_way_.erase(at);
  }
  // A real-time file another program held when its turn came waits again.
  for (const std::wstring& f : left.busy) {
    if (std::shared_ptr<app_data> item = views_.item(f); item && !ended_) wait_for(item, true);
  }
  show_stayed(moves_tip(left));
}

std::wstring organizer::moves_tip(const moves_result& left) {
  std::wstring tip = stayed_tip(left.stayed);
  if (left.in_part <= 0) return tip;
  std::wstring part = lang_text(L"STRID_DESK_MOVED_IN_PART");
  if (const size_t at = part.find(L"%d"); at != std::wstring::npos) part.replace(at, 2, std::to_wstring(left.in_part));
  return tip.empty() ? part : part + L" " + tip;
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
