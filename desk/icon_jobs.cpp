/*
 * Routes each icon request to a worker chosen by the folder its picture is read from. A request
 * for a shortcut first goes through links_, which reads the shortcut and then hands the request
 * over; other requests are handed over at once, as is a shortcut whose read could not be posted.
 * second_pass sends an answered request down the same road again for its thumbnail. folders_,
 * fixed_drives_ and stopped_ are used without a lock.
 */
#include "desk/icon_jobs.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <utility>

#include "desk/layout_store.h"
#include "win/com.h"

namespace desk {

// defaults_ keeps pointing at the first worker after worker_for moves first_ into a group: the
// pointer's owner changes, the object stays where it is.
icon_jobs::icon_jobs(unsigned workers, drive_type_fn drive_type)
    : per_folder_(workers ? workers : 1),
      first_(std::make_unique<app_icon>()),
      defaults_(first_.get()),
      drive_type_(std::move(drive_type)) {}

void icon_jobs::give_placeholder(icon_request& request) {
  if (request.wic_mode) {
    auto wic = defaults_->default_icon_wic(request.icon_size);
    if (wic.Get() != request.wic_placeholder.Get()) request.wic_placeholder = wic;
  } else {
    request.placeholder = defaults_->default_icon_bitmap(request.icon_size);
  }
}

// With C: fixed and E: removable, a file in C:\desk gives the empty key and one in E:\photos gives
// its own folder's key.
std::wstring icon_jobs::group_of(const std::wstring& path) {
  std::wstring key = listing_key_of(path);
  // "c:" for a file at a drive's root, "c:\\folder" below it; a share's key starts with two backslashes.
  if (key.size() < 2 || key[1] != L':' || (key.size() > 2 && key[2] != L'\\')) return key;
  const wchar_t letter = static_cast<wchar_t>(::towupper(key[0]));
  if (letter < L'A' || letter > L'Z') return key;
  auto known = fixed_drives_.find(letter);
  if (known == fixed_drives_.end()) {
    // The answer is kept under the upper-case letter, so the drive type is asked for once per
    // letter.
    known = fixed_drives_.emplace(letter, local_drive_folder(std::wstring{letter, L':', L'\\'}, drive_type_)).first;
  }
  return known->second ? std::wstring() : key;
}

app_icon& icon_jobs::worker_for(const std::wstring& path) {
  folder_workers& folder = folders_[group_of(path)];
  app_icon* least = nullptr;
  std::size_t least_waiting = 0;
  for (const auto& w : folder.workers) {
    const std::size_t waiting = w->waiting();
    if (!least || waiting < least_waiting) {
      least = w.get();
      least_waiting = waiting;
    }
  }
  // An idle worker is taken at once, a busy one only when the group is full. With a limit of 3,
  // waiting counts of 2 and 1 make a third worker; counts of 2, 1 and 4 pick the second.
  if (least && (least_waiting == 0 || folder.workers.size() >= per_folder_)) return *least;
  std::unique_ptr<app_icon> made = first_ ? std::move(first_) : std::make_unique<app_icon>();
  // The first worker already got its sources from set_sources; later ones catch up here.
  if (made.get() != defaults_) made->set_sources(sources_);
  folder.workers.push_back(std::move(made));
  return *folder.workers.back();
}

void icon_jobs::request(Iextract_icon_event* listener, icon_request& request) {
  if (stopped_) return;
  route(listener, request, false);
}

void icon_jobs::route(Iextract_icon_event* listener, icon_request& request, bool after_icons) {
  const wchar_t* ext = ::PathFindExtensionW(request.path.c_str());
  if (_wcsicmp(ext, L".lnk") != 0 && _wcsicmp(ext, L".url") != 0) {
    hand_over(listener, request, request.path, after_icons);
    return;
  }
  const std::wstring path = request.path;
  std::function<std::wstring(const ui_jobs::stop_token&)> read = [path](const ui_jobs::stop_token&) {
    return icon_source_of(path);
  };
  // The request is copied because the caller's reference may be gone when the read ends; the
  // listener is kept as a bare pointer and must still exist then.
  const bool posted = links_.post<std::wstring>(folder_lanes::lane_of(path), std::move(read),
                                                [this, listener, r = request, after_icons](std::wstring&& source) mutable {
                                                  if (!stopped_) hand_over(listener, r, source, after_icons);
                                                }) != 0;
  // No thread for the read: the shortcut's own folder judges.
  if (!posted) hand_over(listener, request, path, after_icons);
}

void icon_jobs::hand_over(Iextract_icon_event* listener, icon_request& request, const std::wstring& source,
                          bool after_icons) {
  app_icon& worker = worker_for(source);
  if (after_icons) {
    worker.request_after_icons(listener, request);
  } else {
    worker.request(listener, request);
  }
}

namespace {

std::wstring expanded(const wchar_t* text) {
  wchar_t out[MAX_PATH] = {};
  // The count includes the closing null, so 260 still fits; a longer result leaves the text
  // unexpanded.
  const DWORD n = ::ExpandEnvironmentStringsW(text, out, MAX_PATH);
  return n > 0 && n <= MAX_PATH ? std::wstring(out) : std::wstring(text);
}

}  // namespace

std::wstring icon_jobs::icon_source_of(const std::wstring& path) {
  wchar_t source[MAX_PATH] = {};
  const wchar_t* ext = ::PathFindExtensionW(path.c_str());
  if (_wcsicmp(ext, L".url") == 0) {
    // An internet shortcut shows its own picture when it names one, else the browser's.
    ::GetPrivateProfileStringW(L"InternetShortcut", L"IconFile", L"", source, MAX_PATH, path.c_str());
    return *source ? expanded(source) : path;
  }
  if (_wcsicmp(ext, L".lnk") != 0) return path;
  // Declared before the link pointers, so they are released before COM is closed on this thread.
  win::com_init com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  win::com_ptr<IShellLinkW> link;
  win::com_ptr<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.GetAddressOf()))) ||
      FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ))) {
    return path;
  }
  int index = 0;
  if (SUCCEEDED(link->GetIconLocation(source, MAX_PATH, &index)) && *source) return expanded(source);
  // The raw path: the target is not looked for (it may lie on a share that does not answer).
  if (SUCCEEDED(link->GetPath(source, MAX_PATH, nullptr, SLGP_RAWPATH)) && *source) return expanded(source);
  return path;
}

bool icon_jobs::second_pass(Iextract_icon_event* listener, icon_request& r) {
  // Equal flags mean the last pass was answered. An item with icon_only true and final_icon_only
  // false goes round once, then stops here.
  if (r.icon_only == r.final_icon_only || stopped_) return false;
  r.icon_only = r.final_icon_only;
  r.icon.reset();
  r.overlay.reset();
  r.wic_icon = nullptr;
  r.wic_overlay = nullptr;
  // The item shows its icon now: a thumbnail the shell cannot make leaves it as it is.
  r.fall_back_to_icon = false;
  // The shortcut's source is not kept in the request, so a shortcut is read again.
  route(listener, r, true);
  return true;
}

void icon_jobs::warm_up() {
  // The shell makes its image lists once per process: one worker makes them for all.
  defaults_->warm_up();
}

void icon_jobs::stop() {
  // Set first, so a shortcut read that ends late hands nothing to a stopped worker.
  stopped_ = true;
  links_.stop();
  // Still set only when no request has reached a worker; otherwise the loop stops it with its
  // group.
  if (first_) first_->stop();
  for (auto& [folder, group] : folders_) {
    for (auto& w : group.workers) w->stop();
  }
}

// The merged set is kept for workers made later, while existing ones take the replacement
// directly.
void icon_jobs::set_sources(const app_icon::sources& replacement) {
  // As app_icon takes them: a source left empty keeps the one before.
  if (replacement.shell_image) sources_.shell_image = replacement.shell_image;
  if (replacement.overlay_icon) sources_.overlay_icon = replacement.overlay_icon;
  if (replacement.shell_icon) sources_.shell_icon = replacement.shell_icon;
  if (replacement.default_icon) sources_.default_icon = replacement.default_icon;
  if (replacement.may_have_thumbnail) sources_.may_have_thumbnail = replacement.may_have_thumbnail;
  defaults_->set_sources(replacement);
  for (auto& [folder, group] : folders_) {
    for (auto& w : group.workers) {
      if (w.get() != defaults_) w->set_sources(replacement);
    }
  }
}

}  // namespace desk
