/*
 * Replaces files so that a reader finds either the old content or the new, and reads whole files
 * with a reason on failure. A writer must go through open, write and commit in that order: the
 * bytes go to a temporary file next to the target, which commit flushes, closes and renames over
 * it. A failed write is remembered and makes commit discard everything, and a writer destroyed
 * before commit deletes its temporary file. The one piece of state shared by all writers is the
 * hook called just before the rename.
 */
#include "frame/atomic_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "win/wait_guard.h"

namespace frame {
namespace {

// Made on first use, so it is ready however early it is needed. No lock guards it: set the hook
// only while no other thread commits.
atomic_write_hook& write_hook() {
  static atomic_write_hook hook;
  return hook;
}

class file_handle {
 public:
  explicit file_handle(HANDLE h) : h_(h) {}
  ~file_handle() { close(); }
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    if (!valid()) return true;
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_;
};

bool is_folder(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  // The comparison is needed because INVALID_FILE_ATTRIBUTES has the directory bit set as well and
  // would make a missing path look like a folder.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool write_all(HANDLE h, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile counts in a DWORD, so large data goes in pieces of at most 16 MiB: 40 MiB is
    // written as 16, 16 and 8. Empty data needs no call and succeeds.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written != chunk) return false;
    done += written;
  }
  return true;
}

}  // namespace

std::wstring folder_of(const std::wstring& path) {
  size_t pos = path.find_last_of(L"\\/");
  if (pos == std::wstring::npos) return std::wstring();
  return path.substr(0, pos);
}

// Makes the parents first by calling itself: for "C:\a\b" it makes "C:\a", whose own parent "C:"
// ends the climb, and then "C:\a\b". A folder that already exists counts as success.
bool create_folder_tree(const std::wstring& folder) {
  if (folder.empty()) return false;
  if (is_folder(folder)) return true;
  std::wstring parent = folder_of(folder);
  // Stop at a drive root ("C:") or a share root; those exist or cannot be made.
  if (!parent.empty() && parent != folder && !(parent.size() == 2 && parent[1] == L':')) {
    if (!create_folder_tree(parent)) return false;
  }
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  return is_folder(folder);  // made by someone else meanwhile
}

bool write_file_atomic(const std::wstring& path, std::string_view bytes, temp_name temp) {
  atomic_file_writer file(path, temp);
  return file.open() && file.write(bytes) && file.commit();
}

atomic_file_writer::atomic_file_writer(std::wstring path, temp_name temp)
    : path_(std::move(path)), temp_kind_(temp) {}

atomic_file_writer::~atomic_file_writer() { abandon(); }

void atomic_file_writer::abandon() {
  if (!file_) return;
  // The handle must be closed before the deletion, because the file was opened without any
  // sharing.
  file_.reset();
  DeleteFileW(temp_.c_str());
}

bool atomic_file_writer::open() {
  if (path_.empty() || file_) return false;
  if (temp_kind_ == temp_name::beside) {
    temp_ = path_ + L".tmp";
    // CREATE_ALWAYS overwrites a ".tmp" left by an earlier run. With no sharing, a second writer
    // of the same target fails here while this one is open.
    file_.reset(CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  } else {
    // A name nobody uses: made only when no file has it (a taken one is never opened), another one tried then.
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 100 && !file_; ++tries) {
      // The process id separates processes and the counter separates writers and retries within
      // the same clock tick; CREATE_NEW settles any clash that remains.
      const unsigned long long mark = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                      GetTickCount64() ^ (static_cast<unsigned long long>(++counter) << 20);
      temp_ = path_ + L"." + std::to_wstring(mark) + L".tmp";
      file_.reset(CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_ && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  failed_ = !file_;
  return !failed_;
}

bool atomic_file_writer::write(std::string_view bytes) {
  if (failed_ || !file_) return false;
  if (!write_all(file_.get(), bytes)) failed_ = true;
  return !failed_;
}

bool atomic_file_writer::commit() {
  if (failed_ || !file_) {
    abandon();
    return false;
  }
  const bool flushed = FlushFileBuffers(file_.get()) != FALSE;
  // release() gives up the handle even when the flush failed, so from here on abandon does nothing
  // and each failure has to delete the temporary file itself.
  const bool closed = CloseHandle(file_.release()) != FALSE;
  if (!flushed || !closed) {
    DeleteFileW(temp_.c_str());
    return false;
  }
  // When the hook answers false the target keeps its old content and the temporary file stays on
  // disk.
  if (write_hook() && !write_hook()(temp_, path_)) return false;
  if (!MoveFileExW(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp_.c_str());
    return false;
  }
  return true;
}

namespace {

file_read read_failure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return file_read::missing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return file_read::locked;
    default:
      return file_read::failed;
  }
}

}  // namespace

bool read_whole_file(const std::wstring& path, std::string& bytes, std::size_t max_size) {
  return read_whole_file_status(path, bytes, max_size) == file_read::ok;
}

file_read read_whole_file_status(const std::wstring& path, std::string& bytes, std::size_t max_size) {
  if (path.empty()) return file_read::missing;
  win::note_wait("file read", path);
  // Sharing everything, deletion included, lets others write, rename or replace the file during
  // the read.
  file_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return read_failure(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return read_failure(GetLastError());
  // Checked before the memory is taken; a file of exactly max_size bytes is still read.
  if (static_cast<unsigned long long>(size.QuadPart) > max_size) return file_read::too_large;
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 24));
    DWORD got = 0;
    if (!ReadFile(file.get(), data.data() + done, chunk, &got, nullptr)) return read_failure(GetLastError());
    if (got == 0) break;  // the file shrank while we read it
    done += got;
  }
  data.resize(done);
  // The caller's string changes only on success; each failure above leaves it as it was.
  bytes = std::move(data);
  return file_read::ok;
}

std::wstring set_file_aside(const std::wstring& path) {
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::wstring();
  for (int n = 1; n < 100; ++n) {
    std::wstring target = path + L".bad" + (n == 1 ? std::wstring() : std::to_wstring(n));
    // Without the replace flag a taken name fails, so files set aside earlier survive: ".bad" is
    // tried first, then ".bad2" up to ".bad99". Any other error ends the search at once.
    if (MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return target;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return std::wstring();
  }
  return std::wstring();
}

void set_atomic_write_hook(atomic_write_hook hook) { write_hook() = std::move(hook); }

}  // namespace frame
