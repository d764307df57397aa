#pragma once
// The product's links: "Tessarine.lnk" and "Uninstall Tessarine.lnk" in the Start menu's folder "Tessarine", and
// "Tessarine.lnk" on the desktop.
#include <string>
#include <vector>

namespace setup {

// The link paths for a Start-menu programs folder and a desktop folder (either may be empty: unknown).
struct product_links {
  std::wstring menu_folder;     // "<programs>\Tessarine"
  std::wstring menu_program;    // "<programs>\Tessarine\Tessarine.lnk"
  std::wstring menu_uninstall;  // "<programs>\Tessarine\Uninstall Tessarine.lnk"
  std::wstring desktop_program; // "<desktop>\Tessarine.lnk"
};
product_links links_in(const std::wstring& programs_folder, const std::wstring& desktop_folder);

// One shell link (IShellLinkW): target, its folder as the working folder, the target's icon `icon_index`,
// arguments and description when given. True when it was saved. COM must be initialised.
bool create_shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& arguments = {},
                     const std::wstring& description = {}, int icon_index = 0);

// The target path of a link; empty when it cannot be read.
std::wstring shortcut_target(const std::wstring& link);

// Whether the link's target is `target` (full paths compared without regard to case).
bool link_points_at(const std::wstring& link, const std::wstring& target);

// The Start-menu folder (made when missing) with both links, and the desktop link. A link of that name that points
// at anything else is another's and stays as it is. Failures are passed over.
void create_shortcuts(const product_links& links, const std::wstring& main_exe, const std::wstring& remover);

// Deletes each link that points at the program installed in `install_dir` (its main program, or its remover for
// the uninstall link), then the Start-menu folder when it is empty: a link of the product's name to anything else
// and whatever else is in the folder stay. Returns the product's links that are still there afterwards.
std::vector<std::wstring> delete_shortcuts(const product_links& links, const std::wstring& install_dir);

}  // namespace setup
