/*
 * Works out the link paths, then writes, reads back and deletes the shell links. Creating and
 * deleting share one ownership test: an existing link is loaded and its target compared with the
 * expected program. A link that cannot be read, as when COM is not initialised on the calling
 * thread, therefore counts as foreign and stays. An empty path in product_links makes both
 * operations skip that place.
 */
#include "setup/shortcuts.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "setup/install_paths.h"
#include "setup/item_path.h"
#include "win/com.h"

namespace setup {

product_links links_in(const std::wstring& programs_folder, const std::wstring& desktop_folder) {
  product_links l;
  if (!programs_folder.empty()) {
    l.menu_folder = join_path(programs_folder, k_menu_folder);
    l.menu_program = join_path(l.menu_folder, k_program_link);
    l.menu_uninstall = join_path(l.menu_folder, k_uninstall_link);
  }
  if (!desktop_folder.empty()) l.desktop_program = join_path(desktop_folder, k_program_link);
  return l;
}

bool create_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& arguments,
                     const std::wstring& description, int icon_index) {
  win::com_ptr<IShellLinkW> shell_link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell_link.GetAddressOf())))) {
    return false;
  }
  win::com_ptr<IPersistFile> file;
  if (FAILED(shell_link.As(&file))) return false;
  if (FAILED(shell_link->SetPath(target.c_str()))) return false;
  // The working folder is the target up to its last backslash: "C:\Apps\a.exe" gives "C:\Apps". A
  // target without a backslash gets none.
  const size_t slash = target.find_last_of(L'\\');
  if (slash != std::wstring::npos) shell_link->SetWorkingDirectory(target.substr(0, slash).c_str());
  // From here only Save decides the result: a link whose icon, arguments or description was
  // refused is still written.
  shell_link->SetIconLocation(target.c_str(), icon_index);
  if (!arguments.empty()) shell_link->SetArguments(arguments.c_str());
  if (!description.empty()) shell_link->SetDescription(description.c_str());
  return SUCCEEDED(file->Save(link.c_str(), TRUE));
}

std::wstring shortcut_target(const std::wstring& link) {
  win::com_ptr<IShellLinkW> shell_link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell_link.GetAddressOf())))) {
    return {};
  }
  win::com_ptr<IPersistFile> file;
  if (FAILED(shell_link.As(&file)) || FAILED(file->Load(link.c_str(), STGM_READ))) return {};
  wchar_t target[MAX_PATH] = {};
  if (FAILED(shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return {};
  return target;
}

bool link_points_at(const std::wstring& link, const std::wstring& target) {
  const std::wstring a = full_folder_path(shortcut_target(link)), b = full_folder_path(target);
  // An empty path on the link's side never matches, not even an empty target.
  return !a.empty() && ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void create_shortcuts(const product_links& links, const std::wstring& main_exe, const std::wstring& remover) {
  // A link of the name that leads elsewhere is not replaced.
  auto make = [](const std::wstring& link, const std::wstring& target) {
    // A link that already leads to the target is written afresh, which renews its icon and working
    // folder.
    if (!path_exists(link) || link_points_at(link, target)) create_shortcut(link, target);
  };
  if (!links.menu_folder.empty()) {
    if (!is_folder(links.menu_folder)) ::SHCreateDirectoryExW(nullptr, links.menu_folder.c_str(), nullptr);
    // Asked again because the result of creating the folder is ignored; without the folder both
    // menu links are skipped, yet the desktop link is still tried.
    if (is_folder(links.menu_folder)) {
      make(links.menu_program, main_exe);
      make(links.menu_uninstall, remover);
    }
  }
  if (!links.desktop_program.empty()) make(links.desktop_program, main_exe);
}

std::vector<std::wstring> delete_shortcuts(const product_links& links, const std::wstring& install_dir) {
  std::vector<std::wstring> left;
  // A link to either main program counts as the product's own.
  const std::wstring programs[] = {join_path(install_dir, k_main_exe_x64), join_path(install_dir, k_main_exe_x86)};
  const std::wstring remover = remover_path(install_dir);
  auto remove = [&left](const std::wstring& link, bool ours) {
    if (link.empty() || !path_exists(link) || !ours) return;
    // A failed deletion is reported only if the link still exists, so one that vanished meanwhile
    // is not listed.
    if (!::DeleteFileW(link.c_str()) && path_exists(link)) left.push_back(link);
  };
  auto to_program = [&programs](const std::wstring& link) {
    return link_points_at(link, programs[0]) || link_points_at(link, programs[1]);
  };
  remove(links.menu_program, to_program(links.menu_program));
  remove(links.menu_uninstall, link_points_at(links.menu_uninstall, remover));
  remove(links.desktop_program, to_program(links.desktop_program));
  // Comes after the deletions, since RemoveDirectoryW refuses a folder that still holds anything.
  if (!links.menu_folder.empty()) ::RemoveDirectoryW(links.menu_folder.c_str());
  return left;
}

}  // namespace setup
