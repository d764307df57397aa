#include "setup/payload.h"

#include <shlobj.h>

#include <algorithm>

#include "setup/archive_7z.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/item_path.h"
#include "setup/setup_status.h"
#include "win/handle.h"

namespace setup {
namespace {

// The system's calls.
class system_disk : public Ipayload_disk {
 public:
  bool flush(HANDLE file) override { return ::FlushFileBuffers(file) != FALSE; }
  bool move(const std::wstring& from, const std::wstring& to, DWORD flags) override {
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
  }
};

// Every rename of the installation: written through, so that a power cut never keeps a rename whose data it lost.
bool move_through(Ipayload_disk& disk, const std::wstring& from, const std::wstring& to, DWORD flags = 0) {
  return disk.move(from, to, flags | MOVEFILE_WRITE_THROUGH);
}

// Flushes a file that is already closed to the disk.
bool flush_file(Ipayload_disk& disk, const std::wstring& path) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && disk.flush(file.get());
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring parent_of(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Makes a folder and its missing parents, noting each one it made (parents first).
bool make_folders(const std::wstring& dir, std::vector<std::wstring>& made) {
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::wstring parent = parent_of(dir);
  if (parent.empty() || parent == dir || !make_folders(parent, made)) return false;
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  made.push_back(dir);
  return true;
}

// Deletes a file, read-only or not (a link goes itself; a read-only one of several names stays); true when it is
// gone.
bool delete_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  clear_read_only(path, attributes);
  return ::DeleteFileW(path.c_str()) || !exists(path);
}

// One output file; the close is checked.
class file_stream : public Iout_stream {
 public:
  explicit file_stream(Ipayload_disk& disk) : disk_(disk) {}
  bool create(const std::wstring& path) {
    handle_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    return handle_.valid();
  }
  bool is_open() const { return handle_.valid(); }
  bool write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size) {
      const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), p, chunk, &written, nullptr) || written != chunk) return false;
      p += chunk;
      size -= chunk;
      written_ += chunk;
    }
    return true;
  }
  uint64_t written() const { return written_; }
  void set_time(const FILETIME& time) { ::SetFileTime(handle_.get(), nullptr, nullptr, &time); }
  // Flushes the file to the disk before it is closed: the swap renames it over the old file, and a rename that
  // reaches the disk before the data would leave a damaged file after a power cut.
  bool close() {
    if (!handle_.valid()) return true;
    const bool flushed = disk_.flush(handle_.get());
    return ::CloseHandle(handle_.release()) != FALSE && flushed;
  }
  void abandon() {
    handle_.reset();
    written_ = 0;
  }

 private:
  Ipayload_disk& disk_;
  win::unique_handle handle_;
  uint64_t written_ = 0;
};

// The extraction callback: makes the folders and the staged files of the items, reports progress and failures.
class payload_writer : public Iextract_callback {
 public:
  payload_writer(const archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                 Isetup_reporter& reporter, staged_payload& staged, const step_hook& hook,
                 const folder_ownership* owner, Ipayload_disk& disk)
      : archive_(archive), install_dir_(install_dir), progress_(progress), reporter_(reporter), staged_(staged),
        hook_(hook), owner_(owner), disk_(disk), file_(disk) {}

  bool set_total(uint64_t total) override {
    total_ = total;
    return true;
  }

  bool get_stream(uint32_t index, Iout_stream** stream, extract_mode mode) override {
    *stream = nullptr;
    file_.abandon();
    skipped_ = false;
    item_ = archive_.item(index);
    disk_path_ = safe_item_disk_path(install_dir_, item_.path);
    if (disk_path_.empty()) return fail(status_unzip_failed);
    if (mode != extract_mode::extract) return true;
    // A junction or link on the way would put the file, and the swap's replacement, somewhere else.
    if (passes_reparse_point(install_dir_, item_.path, [this](const std::wstring& p) { return disk_.attributes(p); },
                             [this](const std::wstring& p) { return disk_.reparse_tag(p); }))
      return fail(status_write_failed);
    const bool taken = !owner_ || !exists(disk_path_) || owner_->owns_file(item_.path);
    if (item_.is_dir) {
      if (!make_folders(disk_path_, staged_.made_folders)) return fail(status_write_failed);
    } else if (!taken && !owner_->may_own_by_content(item_.path)) {
      // Another program's file of the same name: it stays, and ours is not put in.
      skipped_ = true;
      staged_.kept.push_back(item_.path);
    } else {
      if (!make_folders(parent_of(disk_path_), staged_.made_folders)) return fail(status_write_failed);
      staged_path_ = disk_path_ + k_staged_suffix;
      if (!delete_file(staged_path_) || !file_.create(staged_path_)) return fail(status_write_failed);
      // Noted at once: a failure from here on removes it.
      staged_.files.push_back({item_.path, disk_path_, staged_path_, {}, !taken});
      *stream = &file_;
    }
    reporter_.progress(progress_.add(1));
    return true;
  }

  void prepare_operation(extract_mode mode) override { extracting_ = mode == extract_mode::extract; }

  bool set_operation_result(operation_result result) override {
    if (result != operation_result::ok) {
      file_.abandon();
      return fail(result == operation_result::write_error ? status_write_failed : status_unzip_failed);
    }
    if (file_.is_open()) {
      if (file_.written() != item_.size) {
        file_.abandon();
        return fail(status_unzip_failed);
      }
      if (item_.has_mtime) file_.set_time(item_.mtime);
      if (!file_.close()) return fail(status_write_failed);
      // What the record notes, and what an older install's file of that name is compared with.
      if (!sum_of_file(staged_path_, staged_.files.back().sum)) return fail(status_write_failed);
    }
    const std::wstring& written = item_.is_dir ? disk_path_ : staged_path_;
    if (extracting_ && !skipped_ && item_.has_attributes && (item_.attributes || !item_.is_dir))
      ::SetFileAttributesW(written.c_str(), item_.attributes ? item_.attributes : FILE_ATTRIBUTE_NORMAL);
    if (!item_.is_dir && hook_ && !hook_()) {
      cut_short_ = true;
      return false;
    }
    return true;
  }

  bool set_completed(uint64_t completed) override {
    if (total_ == 0) return true;
    const int percent = percent_of(completed, total_);
    reporter_.progress(percent < 1 ? progress_.add(1) : progress_.raise_to(percent));
    return true;
  }

  bool failed() const { return failed_; }
  bool cut_short() const { return cut_short_; }
  void close_file() { file_.abandon(); }

 private:
  bool fail(int status) {
    failed_ = true;
    reporter_.status(status);
    return false;
  }

  const archive_7z& archive_;
  const std::wstring& install_dir_;
  progress_counter& progress_;
  Isetup_reporter& reporter_;
  staged_payload& staged_;
  const step_hook& hook_;
  const folder_ownership* owner_;
  Ipayload_disk& disk_;
  bool skipped_ = false;
  uint64_t total_ = 0;
  archive_item item_;
  std::wstring disk_path_;
  std::wstring staged_path_;
  bool extracting_ = false;
  bool failed_ = false;
  bool cut_short_ = false;
  file_stream file_;
};

// One file moved into place, and how to undo it.
struct swapped_file {
  const staged_file* file;
  bool replaced;        // an old file was there; its copy is the kept name
  DWORD old_attributes;
};

// Puts the old files back, last swapped first. False when one could not be put back: a new file that was not
// there before stays, or the kept copy of a replaced one could not go back over it. Such a kept copy is noted in
// `still_kept` and stays, so that the old file is not lost and the next installation can put it back.
bool put_back(Ipayload_disk& disk, const std::vector<swapped_file>& done, std::vector<std::wstring>& still_kept) {
  bool whole = true;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const std::wstring& path = it->file->path;
    if (!it->replaced) {
      whole = delete_file(path) && whole;
      continue;
    }
    const std::wstring kept = path + k_kept_suffix;
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (move_through(disk, kept, path, MOVEFILE_REPLACE_EXISTING)) {
      ::SetFileAttributesW(path.c_str(), it->old_attributes);
    } else {
      whole = false;
      still_kept.push_back(kept);
    }
  }
  return whole;
}

// An older install's file that may be the product's is taken only when its bytes are the payload's: else it stays,
// noted as kept, and its staged file goes.
void keep_unequal_files(staged_payload& staged) {
  for (auto it = staged.files.begin(); it != staged.files.end();) {
    file_sum there;
    if (!it->by_content || (sum_of_file(it->path, there) && there == it->sum)) {
      ++it;
      continue;
    }
    delete_file(it->staged);
    staged.kept.push_back(it->item);
    it = staged.files.erase(it);
  }
}

}  // namespace

payload_bytes find_payload(HMODULE module) {
  if (!module) module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(k_payload_resource_id), RT_RCDATA);
  if (!found) return {};
  const DWORD size = ::SizeofResource(module, found);
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  return {data, size};
}

bool check_item_paths(const archive_7z& archive, const std::wstring& install_dir, std::wstring* bad) {
  for (uint32_t i = 0; i < archive.item_count(); ++i) {
    const archive_item item = archive.item(i);
    if (safe_item_disk_path(install_dir, item.path).empty()) {
      if (bad) *bad = item.path;
      return false;
    }
  }
  return true;
}

bool passes_link_below(const archive_7z& archive, const std::wstring& install_dir, Ipayload_disk& disk) {
  const attributes_fn attributes = [&disk](const std::wstring& p) { return disk.attributes(p); };
  const reparse_tag_fn tag = [&disk](const std::wstring& p) { return disk.reparse_tag(p); };
  for (uint32_t i = 0; i < archive.item_count(); ++i)
    if (passes_reparse_point(install_dir, archive.item(i).path, attributes, tag)) return true;
  return false;
}

bool paths_fit(const archive_7z& archive, const std::wstring& install_dir) {
  const std::wstring dir = full_folder_path(install_dir);
  if (dir.empty() || dir.size() > k_max_folder_path) return false;
  const size_t suffix = std::max(std::wstring(k_staged_suffix).size(), std::wstring(k_kept_suffix).size());
  for (uint32_t i = 0; i < archive.item_count(); ++i) {
    const archive_item item = archive.item(i);
    const std::wstring path = safe_item_disk_path(install_dir, item.path);
    if (path.empty()) return false;
    if (item.is_dir ? path.size() > k_max_folder_path : path.size() + suffix > k_max_file_path) return false;
    // A file's folders are made too.
    if (!item.is_dir && parent_of(path).size() > k_max_folder_path) return false;
  }
  return true;
}

step_result stage_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                          Isetup_reporter& reporter, staged_payload& staged, const step_hook& hook,
                          const folder_ownership* owner, Ipayload_disk& disk) {
  payload_writer writer(archive, install_dir, progress, reporter, staged, hook, owner, disk);
  const bool done = archive.extract_all(writer);
  writer.close_file();
  if (writer.cut_short()) return step_result::cut_short;
  if (done && !writer.failed()) {
    keep_unequal_files(staged);
    return step_result::done;
  }
  if (!writer.failed()) reporter.status(status_unzip_failed);
  discard_staged(staged);
  return step_result::failed;
}

step_result swap_in(const staged_payload& staged, Isetup_reporter& reporter, const step_hook& hook,
                    Ipayload_disk& disk, std::vector<std::wstring>* held) {
  std::vector<swapped_file> done;
  for (const staged_file& file : staged.files) {
    swapped_file swap{&file, false, 0};
    swap.old_attributes = ::GetFileAttributesW(file.path.c_str());
    swap.replaced = swap.old_attributes != INVALID_FILE_ATTRIBUTES;
    bool moved = false;
    if (!swap.replaced) {
      moved = move_through(disk, file.staged, file.path);
    } else if (!(swap.old_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // The old file is copied aside first: the rename below replaces it in one step, so the name never goes
      // missing, and the copy is what goes back when a later file fails.
      const std::wstring kept = file.path + k_kept_suffix;
      // The copy is on the disk before the rename: it is what a later run puts back.
      if (delete_file(kept) && ::CopyFileW(file.path.c_str(), kept.c_str(), FALSE)) {
        ::SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool cleared = (swap.old_attributes & FILE_ATTRIBUTE_READONLY) &&
                             clear_read_only(file.path, swap.old_attributes);
        moved = flush_file(disk, kept) && move_through(disk, file.staged, file.path, MOVEFILE_REPLACE_EXISTING);
        if (!moved) {
          if (cleared) ::SetFileAttributesW(file.path.c_str(), swap.old_attributes);
          delete_file(kept);
        }
      }
    }
    if (!moved) {
      std::vector<std::wstring> still_kept;
      const bool whole = put_back(disk, done, still_kept);
      if (held) {
        for (const std::wstring& kept : still_kept)
          held->push_back(kept.substr(0, kept.size() - std::wstring(k_kept_suffix).size()));
      }
      // A file that could not be put back holds the new version while the others are old again: its old copy
      // stays as the kept name, and the next installation puts it back before it starts (remove_leftovers).
      reporter.status(whole ? status_write_failed : status_put_back_failed);
      for (const staged_file& other : staged.files) {
        const std::wstring kept = other.path + k_kept_suffix;
        bool keep = false;
        for (const std::wstring& k : still_kept) keep = keep || k == kept;
        if (!keep) delete_file(kept);
      }
      discard_staged(staged);
      return step_result::failed;
    }
    done.push_back(swap);
    if (hook && !hook()) return step_result::cut_short;
  }
  return step_result::done;
}

void drop_kept_files(const staged_payload& staged) {
  for (const staged_file& file : staged.files) delete_file(file.path + k_kept_suffix);
}

void discard_staged(const staged_payload& staged) {
  for (const staged_file& file : staged.files) delete_file(file.staged);
  for (auto it = staged.made_folders.rbegin(); it != staged.made_folders.rend(); ++it)
    ::RemoveDirectoryW(it->c_str());
}

bool has_kept_copies(const archive_7z& archive, const std::wstring& install_dir) {
  for (uint32_t i = 0; i < archive.item_count(); ++i) {
    const archive_item item = archive.item(i);
    const std::wstring path = item.is_dir ? std::wstring() : safe_item_disk_path(install_dir, item.path);
    if (!path.empty() && exists(path + k_kept_suffix)) return true;
  }
  return false;
}

bool remove_leftovers(const archive_7z& archive, const folder_ownership& owner, Ipayload_disk& disk,
                      std::vector<std::wstring>* held) {
  const std::wstring& install_dir = owner.install_dir();
  bool all_back = true;
  for (uint32_t i = 0; i < archive.item_count(); ++i) {
    const archive_item item = archive.item(i);
    if (item.is_dir) continue;
    const std::wstring path = safe_item_disk_path(install_dir, item.path);
    if (path.empty()) continue;
    delete_file(path + k_staged_suffix);
    const std::wstring kept = path + k_kept_suffix;
    // Without a record no copy is known to be an old file whole: it stays, and the swap replaces it.
    if (!exists(kept) || owner.state() != record_state::ours) continue;
    // A kept copy goes back only when it is a file the installation wrote: one cut short before it was on the disk,
    // or one a good update could not delete (the record then holds only the new file's sum), is no old program.
    file_sum sum;
    if (!sum_of_file(kept, sum)) {
      // Held by another program just now: whether it is whole is not known, so it stays, and so does the file.
      if (held) held->push_back(kept);
      all_back = false;
      continue;
    }
    if (!owner.record().has_sum(item.path, sum)) {
      delete_file(kept);
      continue;
    }
    // One rename over the name, so that the name always holds a whole file, whatever point this is cut at.
    clear_read_only(path, ::GetFileAttributesW(path.c_str()));
    if (move_through(disk, kept, path, MOVEFILE_REPLACE_EXISTING)) continue;
    // Its file is held by a program that is not ended: the copy stays for the next installation.
    if (held) held->push_back(path);
    all_back = false;
  }
  return all_back;
}

Ipayload_disk& system_payload_disk() {
  static system_disk disk;
  return disk;
}

bool extract_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                     Isetup_reporter& reporter) {
  staged_payload staged;
  if (stage_payload(archive, install_dir, progress, reporter, staged) != step_result::done) return false;
  if (swap_in(staged, reporter) != step_result::done) return false;
  drop_kept_files(staged);
  return true;
}

}  // namespace setup
