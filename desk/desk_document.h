#pragma once
// desk_document: the checks that a layout file or a backup must pass before the program takes anything from it,
// and the plain decisions around them (layout names, the rules bound to tabs of directory boxes). Window-free:
// everything here works on JSON values and strings.
//
// A layout ({"fence": [...], "mfolder": ...}) and a backup ({"configure", "setting", "container": {"fence"},
// "mfolder"}) come from files the user may have got from anywhere. One checker decides for the import, for
// applying a layout and for the automatic load, so that a file is taken whole or not at all:
// - members have the kinds their readers take ("configure" an object, "setting" an object whose groups are of
//   their kind, "container" an object with a "fence" array);
// - "fence" is an array of desktop views (category type 3); below them boxes of the types 1 to 5 (6 is the
//   older form of the multi box), no deeper than the program's own trees;
// - box ids are unique within the fence and within the quick box's part, and 999 (the quick box's) is never in
//   the fence; "mfolder" is absent, null or a multi box with id 999;
// - mapped folders, item paths and background images are empty or absolute (a drive letter or a UNC name;
//   "::" names for the shell's own icons), never device paths or relative ones.
#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace desk {

inline constexpr const char* kConfigureMember = "configure";
inline constexpr const char* kSettingMember = "setting";
inline constexpr const char* kContainerMember = "container";
inline constexpr const char* kQuickMember = "mfolder";
// The quick box's own box id.
inline constexpr std::uint32_t kQuickBoxId = 999;
// Told when items (or folder boxes of the quick box) of an imported file or an applied layout were left out: they
// lay outside their boxes' folders, on another computer, or in folders that are not there.
inline constexpr wchar_t kItemsLeftOutText[] = L"STRID_DESK_BACKUP_LEFT_OUT";
// Levels of boxes a file may hold below the top (desktop view -> multi box -> navigation box -> directory box ->
// its tabs).
inline constexpr int kMaxBoxLevels = 4;

// What a document from elsewhere (a layout, a backup) may hold, far above any real desktop: boxes and tabs of all
// its views (the quick box's part too), and items in them. Every box is a window made on the desktop's thread, at
// the import and again at every start; a file beyond these is refused whole and told.
inline constexpr std::size_t kMaxDocumentBoxes = 5000;
inline constexpr std::size_t kMaxDocumentItems = 300000;
inline constexpr wchar_t kTooManyText[] = L"STRID_DESK_BACKUP_TOO_MANY";
// Whether a layout or backup document ("fence", "container"'s "fence" and "mfolder") stays within those bounds.
bool document_counts_ok(const Json::Value& doc, std::size_t max_boxes = kMaxDocumentBoxes,
                        std::size_t max_items = kMaxDocumentItems);

// A stored path the program may follow: empty, "::" names, "X:\..." or "\\server\share\...". Device paths
// ("\\?\", "\\.\"), relative names, drive-relative names ("C:file") and names with characters no file name has
// are refused.
bool is_safe_stored_path(const std::wstring& path);

// The fence of desktop views (with the quick box's part, when given) passes the checks above.
bool check_fence(const Json::Value& fence, const Json::Value* quick_part = nullptr);
// A layout document (also "desk.cache" read as a layout): an object with a "fence" array that passes.
bool check_layout_document(const Json::Value& doc);
// A backup document: an object whose members pass; "container" may be absent (then only the configuration and
// settings are taken).
bool check_backup_document(const Json::Value& doc);

// The items of a fence that came from outside (an import, an applied layout), made fit to take: no box keeps a
// folder other than the one it shows (a tab of a directory box, at any depth, takes its box's folder; any other
// box but a navigation box that names a folder other than a desktop folder takes the user's desktop, the first of
// `desktop_folders`);
// every item lies directly in the folder its box shows: a directory box and its tabs its mapped folder, every
// other view (desktop views, category boxes, their tabs) the desktop folders `desktop_folders` (the user's and
// the public desktop); item paths are normalised first ("." and ".." resolved), and an item whose last part is
// ".", "..", a device name or a name ending in a dot or space is dropped; no view keeps a network (UNC) path, and
// the shell's own "::" icons stay only where the desktop is shown; stored display names are dropped, so that
// every item is named by the file system and no file can pose as another. Answers how many items were dropped.
// The program's own caches are read as they are.
std::size_t confine_outside_items(Json::Value& fence, const std::vector<std::wstring>& desktop_folders);

// Whether a directory box's folder may be taken (never a look at it: local_drive_folder).
using folder_check = std::function<bool(const std::wstring&)>;

// The quick box's part ("mfolder", its root view) of a document from outside, made fit to take as the fence
// above: a view inside a directory box takes its box's folder, one outside keeps its own; every item lies directly
// in the folder its view shows, no network path, no stored names; a box (below the root) of a network folder, and a directory box whose
// folder `folder_exists` does not take (judged without a look: local_drive_folder), go with their tabs, and so does
// a multi or navigation box left without tabs. Answers how many items and boxes were dropped.
std::size_t confine_outside_quick_part(Json::Value& part, const std::vector<std::wstring>& desktop_folders,
                                       const folder_check& folder_exists);

// Every background picture a document names ("bkImage" members at any depth: the boxes' own and the theme's)
// is empty or a file on a local drive (frame::is_local_picture_path).
bool document_pictures_local(const Json::Value& doc);
// Empties every background picture of a document whose file is not there (a picture the file names on a local
// drive that this computer lacks): the box or look is taken without it. Answers how many were left out.
std::size_t leave_out_gone_pictures(Json::Value& doc);

// Box ids of the tabs of directory boxes in a fence (boxes whose parent is a directory box).
std::set<std::uint32_t> directory_tab_ids(const Json::Value& fence);

// The name of a layout saved at `now`: the 14 digits of the local time, or of the next second for which
// `taken` answers false.
std::wstring free_layout_name(std::time_t now, const std::function<bool(const std::wstring&)>& taken);

}  // namespace desk
