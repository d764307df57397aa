#pragma once
// The installer's payload: a 7z archive in the installer's own resources (RCDATA 108) holding the main program, the
// remover and the licence texts. It is read in place from the loaded resource and its item paths are checked before
// anything is written. It is put into the install folder in two steps, so that a failure never leaves a damaged
// or half-replaced program:
//   1. stage_payload unpacks every file to "<its place>.setup-new" beside its place, checked against the
//      archive's checksums; nothing of the installed program is touched yet.
//   2. swap_in moves the staged files into place one by one, each by a rename over the old file, whose copy is kept
//      as "<its place>.setup-old" until every file is in; when one fails, the old files go back.
// Each name is always either the old file or the new file, whole, also when the process is ended in the middle;
// the next installation clears the names that such a run left (remove_leftovers).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "setup/install_record.h"
#include "setup/item_path.h"

namespace setup {

class archive_7z;
class folder_ownership;
class Isetup_reporter;
class progress_counter;

inline constexpr UINT k_payload_resource_id = 108;
// The names an installation writes beside each file of the payload while it runs.
inline constexpr wchar_t k_staged_suffix[] = L".setup-new";
inline constexpr wchar_t k_kept_suffix[] = L".setup-old";

struct payload_bytes {
  const void* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data && size; }
};

// The payload resource of a module (null: the running program); empty when it is missing or empty.
payload_bytes find_payload(HMODULE module = nullptr);

// True when every item of the archive lands inside the install folder (item_path.h); otherwise false, with the
// first unsafe item's path in `bad` when given.
bool check_item_paths(const archive_7z& archive, const std::wstring& install_dir, std::wstring* bad = nullptr);

// Whether every path the installation makes for the archive in the folder fits the system's limits: the install
// folder and the archive's folders at most k_max_folder_path characters, each file with the longer of the two
// suffixes above at most k_max_file_path (install_paths.h). False also when an item is unsafe.
bool paths_fit(const archive_7z& archive, const std::wstring& install_dir);

class Ipayload_disk;
// Whether a path of the archive's items in the folder passes a junction, symbolic link or mount point below it
// (item_path.h), as `disk` sees the folder: nothing of such a path may be deleted, moved or written, the names a
// cut-short run left beside it included.
bool passes_link_below(const archive_7z& archive, const std::wstring& install_dir, Ipayload_disk& disk);

// The calls that bring the installation's files to the disk: the system's, or a test's in their place.
class Ipayload_disk {
 public:
  virtual ~Ipayload_disk() = default;
  virtual bool flush(HANDLE file) = 0;                                                 // FlushFileBuffers
  virtual bool move(const std::wstring& from, const std::wstring& to, DWORD flags) = 0;  // MoveFileExW
  // GetFileAttributesW, asked of the parts of each path the installation writes.
  virtual DWORD attributes(const std::wstring& path) { return file_attributes(path); }
  // The tag of a reparse point among them (item_path.h).
  virtual DWORD reparse_tag(const std::wstring& path) { return setup::reparse_tag(path); }
};
// The system's calls.
Ipayload_disk& system_payload_disk();

// Called after each file is staged and after each file is swapped in; answering false ends the work on the spot,
// as if the process had been killed there (nothing is cleaned up or put back). A test aid; empty in the programs.
using step_hook = std::function<bool()>;

// How a step of the installation ended.
enum class step_result { done, failed, cut_short };

struct staged_file {
  std::wstring item;    // its path in the archive
  std::wstring path;    // where the file goes
  std::wstring staged;  // "<path>.setup-new"
  file_sum sum;         // of the staged file, as written
  // A file of that name is there and is the product's only when its bytes are the payload's (an older install's
  // licence text): otherwise the staged file is dropped and the item kept.
  bool by_content = false;
};

struct staged_payload {
  std::vector<staged_file> files;          // in the archive's order
  std::vector<std::wstring> made_folders;  // folders the staging made, parents first
  std::vector<std::wstring> kept;          // items not put in: a file of that name is not the product's
};

// Unpacks every item of an open archive into the install folder: folders are made, each file is written to its
// staged name with the item's time and attributes. Each item adds 1 to the progress and the unpacked share raises
// it to its percentage; every change is reported. Stops at the first failure, reports it (status 3 for an item
// that does not unpack or fails its checksum, or an unsafe item; status 5 for a file that cannot be created,
// written or closed, or a path through a reparse point below the install folder), and removes everything it
// wrote. With `owner`, an item whose file exists and is not the product's (another program's licence text of the
// same name, or an older install's whose bytes are not the payload's) is not put in: it is noted in
// `staged.kept` and the file stays as it is.
step_result stage_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                          Isetup_reporter& reporter, staged_payload& staged, const step_hook& hook = {},
                          const folder_ownership* owner = nullptr, Ipayload_disk& disk = system_payload_disk());

// Moves the staged files into place (also over read-only files), keeping a copy of each replaced file; every copy
// and every staged file is on the disk before its rename, and each rename is written through. When a file cannot be
// replaced (held open, in use), every file already moved is put back as it was, the staged files and the made
// folders are removed, and status 5 is reported. When a file cannot be put back, its kept copy stays beside it and
// status 10 is reported instead (the folder holds old and new files; the next installation puts the copy back), and
// each such file is added to `held` when given.
step_result swap_in(const staged_payload& staged, Isetup_reporter& reporter, const step_hook& hook = {},
                    Ipayload_disk& disk = system_payload_disk(), std::vector<std::wstring>* held = nullptr);

// After a swap that is done: deletes the kept copies of the old files.
void drop_kept_files(const staged_payload& staged);

// Deletes the staged files and the folders the staging made (those that are empty).
void discard_staged(const staged_payload& staged);

// Whether the folder holds a kept copy of one of the archive's files (an earlier update's put-back failed or was cut
// short).
bool has_kept_copies(const archive_7z& archive, const std::wstring& install_dir);

// Clears what an installation that was ended in the middle, or whose put-back failed, left beside the archive's
// files in the folder of `owner`: each staged name is deleted, and each kept copy whose size and SHA-256 the
// folder's record holds goes back over its name by one rename (a copy the record does not know, cut short before it
// was on the disk or left beside a good update's file, is deleted; without a record a copy stays). False when a
// copy could not go back (its file is held by a program that is not ended) or could not be read: that copy and its
// file stay as they are, the installation must not begin (its swap would replace that copy, the only old version of
// the file), and the file, or the copy that could not be read, is added to `held` when given.
bool remove_leftovers(const archive_7z& archive, const folder_ownership& owner,
                      Ipayload_disk& disk = system_payload_disk(), std::vector<std::wstring>* held = nullptr);

// The three steps at once: stage, swap in, drop the kept copies. True when every item is in place; otherwise the
// folder holds what it held before.
bool extract_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                     Isetup_reporter& reporter);

}  // namespace setup
