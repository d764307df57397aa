#pragma once
// The installer's payload: a 7z archive in the installer's own resources (RCDATA 108) holding the main program, the
// remover and the licence texts. It is read in place from the loaded resource, its item paths are checked before
// anything is written, and its items are unpacked into the install folder with progress and status reports.
#include <windows.h>

#include <string>

namespace setup {

class archive_7z;
class Isetup_reporter;
class progress_counter;

inline constexpr UINT k_payload_resource_id = 108;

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

// Unpacks every item of an open archive into the install folder: folders are made, files replace files of the
// same name (also read-only ones), times and attributes are set. Each item adds 1 to the progress and the
// unpacked share raises it to its percentage; every change is reported. Stops at the first failure and reports it:
// status 3 for an item that does not unpack (its partial file is removed) or an unsafe item, status 5 for a file
// that cannot be replaced, created, written or closed. Files written before a failure stay. True when every item
// was unpacked.
bool extract_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                     Isetup_reporter& reporter);

}  // namespace setup
