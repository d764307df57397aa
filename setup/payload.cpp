#include "setup/payload.h"

#include <shlobj.h>

#include "setup/archive_7z.h"
#include "setup/item_path.h"
#include "setup/setup_status.h"
#include "win/handle.h"

namespace setup {
namespace {

bool make_folders(const std::wstring& dir) {
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const int rc = ::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

std::wstring parent_of(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// One output file; the close is checked.
class file_stream : public Iout_stream {
 public:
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
    }
    return true;
  }
  void set_time(const FILETIME& time) { ::SetFileTime(handle_.get(), nullptr, nullptr, &time); }
  bool close() {
    if (!handle_.valid()) return true;
    return ::CloseHandle(handle_.release()) != FALSE;
  }
  void abandon() { handle_.reset(); }

 private:
  win::unique_handle handle_;
};

// The extraction callback: makes the folders and files of the items, reports progress and failures.
class payload_writer : public Iextract_callback {
 public:
  payload_writer(const archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                 Isetup_reporter& reporter)
      : archive_(archive), install_dir_(install_dir), progress_(progress), reporter_(reporter) {}

  bool set_total(uint64_t total) override {
    total_ = total;
    return true;
  }

  bool get_stream(uint32_t index, Iout_stream** stream, extract_mode mode) override {
    *stream = nullptr;
    file_.abandon();
    item_ = archive_.item(index);
    disk_path_ = safe_item_disk_path(install_dir_, item_.path);
    if (disk_path_.empty()) return fail(status_unzip_failed);
    if (mode != extract_mode::extract) return true;
    if (item_.is_dir) {
      if (!make_folders(disk_path_)) return fail(status_write_failed);
    } else {
      if (!make_folders(parent_of(disk_path_))) return fail(status_write_failed);
      const DWORD attributes = ::GetFileAttributesW(disk_path_.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
          ::SetFileAttributesW(disk_path_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (!::DeleteFileW(disk_path_.c_str())) return fail(status_write_failed);
      }
      if (!file_.create(disk_path_)) return fail(status_write_failed);
      *stream = &file_;
    }
    reporter_.progress(progress_.add(1));
    return true;
  }

  void prepare_operation(extract_mode mode) override { extracting_ = mode == extract_mode::extract; }

  bool set_operation_result(operation_result result) override {
    if (result != operation_result::ok) {
      // The installation fails; what this item left is not a file of the product.
      const bool partial = file_.is_open();
      file_.abandon();
      if (partial) ::DeleteFileW(disk_path_.c_str());
      return fail(result == operation_result::write_error ? status_write_failed : status_unzip_failed);
    }
    if (file_.is_open()) {
      if (item_.has_mtime) file_.set_time(item_.mtime);
      if (!file_.close()) return fail(status_write_failed);
    }
    if (extracting_ && item_.has_attributes && (item_.attributes || !item_.is_dir))
      ::SetFileAttributesW(disk_path_.c_str(), item_.attributes ? item_.attributes : FILE_ATTRIBUTE_NORMAL);
    return true;
  }

  bool set_completed(uint64_t completed) override {
    if (total_ == 0) return true;
    const int percent = percent_of(completed, total_);
    reporter_.progress(percent < 1 ? progress_.add(1) : progress_.raise_to(percent));
    return true;
  }

  bool failed() const { return failed_; }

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
  uint64_t total_ = 0;
  archive_item item_;
  std::wstring disk_path_;
  bool extracting_ = false;
  bool failed_ = false;
  file_stream file_;
};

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

bool extract_payload(archive_7z& archive, const std::wstring& install_dir, progress_counter& progress,
                     Isetup_reporter& reporter) {
  payload_writer writer(archive, install_dir, progress, reporter);
  const bool done = archive.extract_all(writer);
  return done && !writer.failed();
}

}  // namespace setup
