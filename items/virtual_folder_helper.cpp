/*
 * Keeps the state of the desktop's shell items (shown or hidden, icon location, namespace entries)
 * and tells a listener when it changes. Starting reads that state and watches the registry keys
 * behind it; each notice from the watcher then leads to a fresh read that is compared with what
 * was kept. Names and icon locations come either from lookups given to the constructor, called
 * directly, or from the shell, asked on a job lane with the answers cached and handled back on the
 * UI thread. Changes of namespace keys go through a short timer before the rescan. The listener
 * may stop the helper from inside a call, so the loops test it again before each report.
 */
#include "items/virtual_folder_helper.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "items/app_data.h"
#include "items/shell_pidl.h"
#include "win/com.h"
#include "win/registry.h"

namespace {

// Ordinal and without regard to case, so the result does not depend on the user's locale: {AB}
// equals {ab}.
bool same_text(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// All Control Panel Items shows under the Control Panel's setting.
constexpr wchar_t kAllControlPanelItems[] = L"{21EC2020-3AEA-1069-A2DD-08002B30309D}";
constexpr wchar_t kControlPanelClsid[] = L"{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}";
// Never shown on the desktop.
constexpr wchar_t kNeverShown[] = L"{26EE0668-A00A-44D7-9371-BEB064C98683}";

// The rescan timers of all helpers (UI thread): timer id -> helper.
std::map<UINT_PTR, virtual_folder_helper*>& timer_map() {
  static std::map<UINT_PTR, virtual_folder_helper*> map;
  return map;
}

// Takes a bare CLSID or a full parsing name: {X} becomes ::{X}, and ::{X} stays as it is.
std::wstring parsing_name_of(const std::wstring& text) {
  return virtual_folder_helper::is_virtual(text) ? text : L"::" + text;
}

// SHGetFileInfoW of the parsed "::" name; false when the shell cannot parse it.
bool shell_file_info(const std::wstring& text, UINT flags, SHFILEINFOW& info) {
  // Parsing needs COM on the calling thread, which is a lane's thread when the question was
  // posted. Declared before the list, so that the list is freed first.
  win::com_init com;
  unique_pidl pidl;
  if (FAILED(::SHParseDisplayName(parsing_name_of(text).c_str(), nullptr, pidl.put(), 0, nullptr)) || !pidl) {
    return false;
  }
  // With SHGFI_PIDL the first argument is read as an item ID list and not as a path, hence the
  // cast.
  return ::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl.get()), 0, &info, sizeof(info), SHGFI_PIDL | flags) != 0;
}

}  // namespace

system_icon_lookups shell_icon_lookups() {
  system_icon_lookups l;
  l.display_name = [](const std::wstring& clsid) {
    SHFILEINFOW info{};
    return shell_file_info(clsid, SHGFI_DISPLAYNAME, info) ? std::wstring(info.szDisplayName) : std::wstring();
  };
  l.icon_location = [](const std::wstring& clsid, std::wstring& file, int& index) {
    SHFILEINFOW info{};
    // Cleared first, so a failed lookup gives an empty file and index 0 and not what the caller
    // held before.
    file.clear();
    index = 0;
    if (shell_file_info(clsid, SHGFI_ICONLOCATION, info)) {
      // For SHGFI_ICONLOCATION the shell puts the icon's file, not a name, in szDisplayName.
      file = info.szDisplayName;
      index = info.iIcon;
    }
  };
  return l;
}

virtual_folder_helper::virtual_folder_helper() : virtual_folder_helper(system_icon_lookups{}) {}

// If either lookup is missing, both questions go to the shell. The flag is worked out from
// lookups_, as the argument has been moved from by then, so lookups_ must stay declared before
// asks_the_shell_.
virtual_folder_helper::virtual_folder_helper(system_icon_lookups lookups)
    : lookups_(std::move(lookups)), asks_the_shell_(!lookups_.display_name || !lookups_.icon_location) {}

virtual_folder_helper::~virtual_folder_helper() { stop(); }

bool virtual_folder_helper::is_virtual(const std::wstring& text) {
  return is_namespace_path(text);
}

// A null listener is refused before anything is set up. The watches are added before the watcher
// starts, and their indexes are kept so that a notice can be matched to its key.
bool virtual_folder_helper::start(Ivirtual_folder_event* listener) {
  if (!listener) return false;
  listener_ = listener;
  for (const wchar_t* item : {kThisPc, kRecycleBin, kUsersFiles, kNetwork, kControlPanel}) add_item(item);
  panel_index_ = watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, kPanelKey);
  namespace_.clear();
  // Both roots go into one set, so a CLSID listed under both with the same spelling counts once.
  read_namespace_keys(HKEY_CURRENT_USER, namespace_);
  read_namespace_keys(HKEY_LOCAL_MACHINE, namespace_);
  // The same key is watched twice, for names and for values, because the two lead to different
  // work: a rescan for subkeys that come or go, an icon report for values that change.
  names_index_ = watcher_.add_key(true, REG_NOTIFY_CHANGE_NAME, HKEY_CURRENT_USER, kNamespaceKey);
  values_index_ = watcher_.add_key(true, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, kNamespaceKey);
  watcher_.start(this);
  return true;
}

// The listener is cleared before the watcher stops, so a notice or a shell answer that still
// arrives finds nobody to report to.
bool virtual_folder_helper::stop() {
  kill_timers();
  listener_ = nullptr;
  watcher_.stop();
  return true;
}

// Clears this helper out of the shared map too, so that no entry is left pointing to it once it is
// destroyed.
void virtual_folder_helper::kill_timers() {
  for (UINT_PTR id : timers_) ::KillTimer(nullptr, id);
  timers_.clear();
  auto& map = timer_map();
  for (auto it = map.begin(); it != map.end();) {
    it = it->second == this ? map.erase(it) : std::next(it);
  }
}

size_t virtual_folder_helper::timer_entries() const {
  const auto& map = timer_map();
  return static_cast<size_t>(std::count_if(map.begin(), map.end(), [this](const auto& e) { return e.second == this; }));
}

size_t virtual_folder_helper::all_timer_entries() { return timer_map().size(); }

// The pointer leads into icons_ and holds only until the next icon is added.
const system_icon* virtual_folder_helper::find_icon(const std::wstring& parsing_name) const {
  for (const system_icon& icon : icons_) {
    if (same_text(icon.parsing_name, parsing_name)) return &icon;
  }
  return nullptr;
}

bool virtual_folder_helper::in_namespace(const std::wstring& clsid) const {
  return std::any_of(namespace_.begin(), namespace_.end(), [&](const std::wstring& n) { return same_text(n, clsid); });
}

// An item already kept counts as added, and its state is not read again.
bool virtual_folder_helper::add_item(const std::wstring& parsing_name) {
  if (!is_virtual(parsing_name)) return false;
  if (find_icon(parsing_name)) return true;
  system_icon icon;
  icon.parsing_name = parsing_name;
  icon.clsid = parsing_name.substr(2);
  icon.shown = read_visibility(icon.clsid);
  // When the shell is asked, this posts the question and leaves an empty file and index 0. The
  // answer comes later through the UI thread, when the icon is already in icons_ to be found.
  icon_location_of(icon.clsid, icon.icon_file, icon.icon_index);
  // Its DefaultIcon key, when it has one (the index is not kept: any other key's change is an icon's).
  const std::wstring icon_key = std::wstring(kClsidKey) + L"\\" + icon.clsid + L"\\DefaultIcon";
  watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, icon_key.c_str());
  icons_.push_back(std::move(icon));
  return true;
}

bool virtual_folder_helper::is_visible(const std::wstring& parsing_name) {
  // "::" and at least one character after it; a CLSID that cannot name a value is nothing the desktop shows.
  if (!is_virtual(parsing_name) || parsing_name.size() < 3) return false;
  const std::wstring clsid = parsing_name.substr(2);
  if (clsid.size() > kMaxValueName) return false;
  // A kept icon that is shown needs only a name. Anything else must be listed under the namespace
  // keys, not be hidden by the settings, and have a name.
  if (const system_icon* icon = find_icon(parsing_name); icon && icon->shown) return named(icon->clsid);
  if (!in_namespace(clsid)) return false;
  return read_visibility(clsid) && named(clsid);
}

// An item whose answer is still to come counts as named, so it shows at once; shell_answered
// reports it hidden if the name turns out to be empty.
bool virtual_folder_helper::named(const std::wstring& clsid) {
  if (!asks_the_shell_) return !lookups_.display_name(clsid).empty();
  const shell_answer* answer = shell_answer_of(clsid);
  return !answer || !answer->name.empty();
}

void virtual_folder_helper::icon_location_of(const std::wstring& clsid, std::wstring& file, int& index) {
  if (!asks_the_shell_) return lookups_.icon_location(clsid, file, index);
  const shell_answer* answer = shell_answer_of(clsid);
  file = answer ? answer->icon_file : std::wstring();
  index = answer ? answer->icon_index : 0;
}

// The map's keys are compared exactly, so lower case makes {AB} and {ab} share one answer.
std::wstring virtual_folder_helper::answer_key(std::wstring clsid) {
  ::CharLowerBuffW(clsid.data(), static_cast<DWORD>(clsid.size()));
  return clsid;
}

bool virtual_folder_helper::answers_pending() const {
  // An entry without a value is a question posted and not yet answered.
  return std::any_of(answers_.begin(), answers_.end(), [](const auto& a) { return !a.second; });
}

// Never waits. No entry means the question is posted now; an entry without a value means it is
// under way and is not posted twice; both give null. Otherwise the pointer leads to the cached
// answer, and holds until that entry is replaced or erased.
const virtual_folder_helper::shell_answer* virtual_folder_helper::shell_answer_of(const std::wstring& clsid) {
  const std::wstring key = answer_key(clsid);
  if (auto it = answers_.find(key); it != answers_.end()) return it->second ? &*it->second : nullptr;
  const ui_jobs::ticket asked = shell_jobs_.post<shell_answer>(
      L"::",
      [clsid](const ui_jobs::stop_token&) {
        // Runs on the lane's thread, so it works on its own copy of the CLSID and touches nothing
        // of the helper.
        const system_icon_lookups shell = shell_icon_lookups();
        shell_answer a;
        a.name = shell.display_name(clsid);
        shell.icon_location(clsid, a.icon_file, a.icon_index);
        return a;
      },
      [this, clsid](shell_answer&& a) { shell_answered(clsid, std::move(a)); });
  // No lane for it: not known, and asked again the next time.
  if (asked != 0) answers_.emplace(key, std::nullopt);
  return nullptr;
}

void virtual_folder_helper::shell_answered(const std::wstring& clsid, shell_answer&& answer) {
  const std::wstring key = answer_key(clsid);
  const bool nameless = answer.name.empty();
  auto& kept = answers_[key];
  // Read before the loop adds the key. The first answer only fills in the location add_item left
  // empty, so it is no move: from an empty file to a.dll,3 is silent, and a later a.dll,4 is
  // reported.
  const bool first = !located_.count(key);
  kept = std::move(answer);
  for (system_icon& icon : icons_) {
    if (!same_text(icon.clsid, clsid)) continue;
    const bool moved = !same_text(icon.icon_file, kept->icon_file) || icon.icon_index != kept->icon_index;
    icon.icon_file = kept->icon_file;
    icon.icon_index = kept->icon_index;
    located_.insert(key);
    if (moved && !first && listener_) listener_->icon_changed(icon.clsid.c_str());
  }
  // It counted as shown while the answer was to come.
  if (nameless && listener_ && shown_by_settings(clsid)) listener_->visibility_changed(clsid.c_str(), false);
}

// The tests of is_visible without the name, so that the shell is not asked again from inside its
// own answer.
bool virtual_folder_helper::shown_by_settings(const std::wstring& clsid) {
  if (const system_icon* icon = find_icon(L"::" + clsid); icon && icon->shown) return true;
  return in_namespace(clsid) && read_visibility(clsid);
}

// The user's setting decides when there is one, then the machine's; with neither the icon is
// shown. An empty CLSID is refused because an empty value name would read the key's default value.
bool virtual_folder_helper::read_visibility(const std::wstring& clsid) {
  if (clsid.empty() || clsid.size() > kMaxValueName) return false;
  std::wstring name = clsid;
  if (name == kAllControlPanelItems) {
    name = kControlPanelClsid;
  } else if (same_text(name, kNeverShown)) {
    return false;
  }
  // A value of 1 hides its icon; one that cannot be read as a number counts as 1.
  DWORD data = 1, size = sizeof(data);
  const LSTATUS user = ::RegGetValueW(HKEY_CURRENT_USER, kPanelKey, name.c_str(), RRF_RT_REG_DWORD, nullptr, &data,
                                      &size);
  // Anything but a missing value settles it here: a user value of 0 shows the icon even if the
  // machine's is 1, and a value of the wrong type hides it.
  if (user != ERROR_FILE_NOT_FOUND) return user == ERROR_SUCCESS && data == 0;
  // Both were handed to the first call, which may have changed them, so they are set again for the
  // second.
  data = 1;
  size = sizeof(data);
  const LSTATUS machine = ::RegGetValueW(HKEY_LOCAL_MACHINE, kPanelKey, name.c_str(), RRF_RT_REG_DWORD, nullptr,
                                         &data, &size);
  if (machine == ERROR_FILE_NOT_FOUND) return true;
  return machine == ERROR_SUCCESS && data == 0;
}

// Adds to the set without clearing it, which lets the callers merge two roots; a key that cannot
// be opened adds nothing.
void virtual_folder_helper::read_namespace_keys(HKEY root, std::set<std::wstring>& names) {
  win::reg_key key;
  if (!key.open(root, kNamespaceKey, KEY_READ)) return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    // Set again on each round, because the call replaces the size of the buffer with the length of
    // the name.
    DWORD length = 512;
    if (::RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.insert(std::wstring(name, length));
  }
}

void virtual_folder_helper::subkeys_changed(int index) {
  if (!listener_ || index < 0 || index != names_index_) return;
  // Without a window each call makes a new timer, so a burst of changes leads to several rescans;
  // those that find nothing new report nothing.
  const UINT_PTR id = ::SetTimer(nullptr, 0, kRescanDelayMs, &virtual_folder_helper::namespace_timer_proc);
  if (!id) return;
  timers_.insert(id);
  // The timer's callback is static and gets only the id, so the map is its way back to the helper.
  timer_map()[id] = this;
}

void CALLBACK virtual_folder_helper::namespace_timer_proc(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto& map = timer_map();
  auto it = map.find(id);
  // A timer message already posted can arrive after its timer was killed; its entry is then gone
  // and no helper is touched.
  if (it == map.end()) return;
  virtual_folder_helper* helper = it->second;
  // Both entries go before the rescan, since a listener that stops the helper there changes the
  // same containers.
  map.erase(it);
  helper->timers_.erase(id);
  helper->rescan_namespace();
}

void virtual_folder_helper::rescan_namespace() {
  std::set<std::wstring> now;
  read_namespace_keys(HKEY_CURRENT_USER, now);
  read_namespace_keys(HKEY_LOCAL_MACHINE, now);
  std::vector<std::wstring> gone, added;
  // set_difference needs sorted ranges, which the sets give. With A, B before and B, C now, gone
  // is A and added is C.
  std::set_difference(namespace_.begin(), namespace_.end(), now.begin(), now.end(), std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), namespace_.begin(), namespace_.end(), std::back_inserter(added));
  // Replaced before the reports, so a listener that asks is_visible from inside a call gets the
  // new state.
  namespace_ = std::move(now);
  // The listener may stop the helper from inside a call.
  for (const std::wstring& name : gone) {
    if (listener_) listener_->visibility_changed(name.c_str(), false);
  }
  for (const std::wstring& name : added) {
    if (listener_) listener_->visibility_changed(name.c_str(), true);
  }
}

void virtual_folder_helper::value_changed(int index) {
  if (!listener_ || index < 0) return;
  if (index == panel_index_) {
    // Goes by index and tests the listener on each round, as a call may stop the helper or add an
    // icon. The new state is stored before it is reported.
    for (size_t i = 0; i < icons_.size() && listener_; ++i) {
      const bool shown = read_visibility(icons_[i].clsid);
      if (shown == icons_[i].shown) continue;
      icons_[i].shown = shown;
      listener_->visibility_changed(icons_[i].clsid.c_str(), shown);
    }
  } else if (index == values_index_) {
    // A copy, so that the walk holds even if a call changes namespace_.
    const std::set<std::wstring> names = namespace_;
    for (const std::wstring& name : names) {
      if (listener_) listener_->icon_changed(name.c_str());
    }
  } else {
    // Any other index belongs to one of the DefaultIcon keys added by add_item.
    check_icons();
  }
}

void virtual_folder_helper::check_icons() {
  if (asks_the_shell_) {
    // Asked again: each answer that moved an icon reports it.
    for (const system_icon& icon : icons_) {
      // Only a finished answer is dropped, to make room for a new question; one still under way is
      // left, and nothing is posted for it.
      if (auto it = answers_.find(answer_key(icon.clsid)); it != answers_.end() && it->second) answers_.erase(it);
      shell_answer_of(icon.clsid);
    }
    return;
  }
  for (system_icon& icon : icons_) {
    std::wstring file;
    int index = 0;
    icon_location_of(icon.clsid, file, index);
    if (same_text(file, icon.icon_file) && index == icon.icon_index) continue;
    icon.icon_file = file;
    icon.icon_index = index;
    if (listener_) listener_->icon_changed(icon.clsid.c_str());
    // The walk ends at the first icon that moved, so icons_ is not used again after the listener's
    // call.
    return;
  }
}
