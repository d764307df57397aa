/*
 * Decides whether the layout folder may move to a chosen place, copies the old contents there and
 * then switches the stored path. change_layout_folder gathers the facts and does the work, while
 * judge_layout_folder only compares paths and a flag, so it can be called without touching the
 * disk. A refusal or failed copy leaves the stored path as it was, and layout_folder_tip gives the
 * text for it.
 */
#include "settings/layout_folder.h"

#include "frame/scenter.h"
#include "settings/setting_services.h"
#include "win/handle.h"

namespace settings {

namespace {

// The full path without trailing separators.
std::wstring normalized(const std::wstring& path) {
  std::wstring full(MAX_PATH * 2, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // The call returns 0 on failure and the needed size when 520 characters are too few; both fall
  // back to the path as given. The trimming below stops at three characters, so "C:\" keeps its
  // backslash.
  if (n == 0 || n >= full.size()) full = path;
  else full.resize(n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// `path` is `folder` or lies below it.
bool within(const std::wstring& path, const std::wstring& folder) {
  if (path.size() < folder.size()) return false;
  if (!same_path(path.substr(0, folder.size()), folder)) return false;
  // A matching prefix is not enough: "D:\layouts" starts with "D:\layout" but is a sibling, as the
  // next character is no separator.
  return path.size() == folder.size() || path[folder.size()] == L'\\' || path[folder.size()] == L'/';
}

}  // namespace

// The order decides the answer: the present folder is reported as same even when it is not
// writable.
layout_folder_change judge_layout_folder(const std::wstring& current_base, const std::wstring& chosen,
                                         bool writable) {
  if (chosen.empty()) return layout_folder_change::cancelled;
  const std::wstring base = normalized(current_base);
  const std::wstring target = normalized(chosen);
  if (same_path(base, target)) return layout_folder_change::same;
  if (within(target, base + L"\\layout")) return layout_folder_change::inside;
  if (!writable) return layout_folder_change::unwritable;
  return layout_folder_change::moved;
}

bool folder_is_empty(const std::wstring& folder) {
  WIN32_FIND_DATAW data{};
  win::unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  // A folder that does not exist counts as empty, so the caller has nothing to copy.
  if (!find) return true;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") return false;
  } while (::FindNextFileW(find.get(), &data));
  return true;
}

layout_folder_change change_layout_folder(Isetting_services& services, HWND owner, const std::wstring& chosen) {
  std::shared_ptr<frame::slayout> layouts = frame::scenter::instance().layout();
  const std::wstring base = layouts->base_folder();
  const layout_folder_change verdict =
      judge_layout_folder(base, chosen, !chosen.empty() && services.folder_writable(chosen));
  if (verdict != layout_folder_change::moved) return verdict;
  const std::wstring old_folder = layouts->folder();
  // The path is switched only after the copy succeeded, so a failure keeps the old folder in use.
  if (!folder_is_empty(old_folder) && !services.copy_folder(owner, old_folder, chosen))
    return layout_folder_change::copy_failed;
  layouts->set_path(chosen);
  return layout_folder_change::moved;
}

const wchar_t* layout_folder_tip(layout_folder_change change) {
  switch (change) {
    case layout_folder_change::inside: return L"STRID_DESK_LAYOUT_PATH_INSIDE";
    case layout_folder_change::unwritable: return L"STRID_DESK_LAYOUT_PATH_UNWRITABLE";
    case layout_folder_change::copy_failed: return L"STRID_DESK_LAYOUT_PATH_COPY_FAILED";
    // A move, a cancel and the same folder need no message.
    default: return nullptr;
  }
}

}  // namespace settings
