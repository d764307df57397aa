#include "items/move_by_copying.h"

#include "win/handle.h"

namespace {

const HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

HRESULT last_error() {
  const DWORD error = ::GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::wstring name_of(const std::wstring& path) {
  std::wstring p = path;
  while (p.size() > 3 && p.back() == L'\\') p.pop_back();
  const size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes a file or a folder with everything in it (links inside are removed, not followed); false when something
// stayed. Only for what this move made.
bool remove_all(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != FALSE;
  bool all = true;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(join(path, L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        all = remove_all(join(path, name)) && all;
      } while (::FindNextFileW(find, &found));
      ::FindClose(find);
    }
  }
  return ::RemoveDirectoryW(path.c_str()) && all;
}

// What a file was when its copy was taken: the same file (volume and number), its size, its write time and the
// time anything of it last changed (which a save does not set back: a file written to, or deleted and made again
// under the number of the one deleted, has a new one).
struct file_state {
  DWORD volume = 0;
  ULONGLONG index = 0;
  ULONGLONG size = 0;
  LARGE_INTEGER written{};
  LARGE_INTEGER changed{};

  bool operator==(const file_state& o) const {
    return volume == o.volume && index == o.index && size == o.size && written.QuadPart == o.written.QuadPart &&
           changed.QuadPart == o.changed.QuadPart;
  }
};

// What an open file is now.
bool state_of(HANDLE file, file_state& out) {
  BY_HANDLE_FILE_INFORMATION facts{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(file, &facts) ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
    return false;
  }
  out.volume = facts.dwVolumeSerialNumber;
  out.index = (static_cast<ULONGLONG>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  out.size = (static_cast<ULONGLONG>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  out.written = times.LastWriteTime;
  out.changed = times.ChangeTime;
  return true;
}

// What a path holds now, opened with `access` and `share` (a link is not followed); false when it cannot be opened.
bool state_now(const std::wstring& path, DWORD access, DWORD share, file_state& out, win::unique_handle* keep = nullptr) {
  win::unique_handle h(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h || !state_of(h.get(), out)) return false;
  if (keep) *keep = std::move(h);
  return true;
}

// Whether the file at `path` is there and no longer as it was copied (another program changed or replaced it).
bool changed_since(const std::wstring& path, const file_state& copied) {
  file_state now;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return state_now(path, FILE_READ_ATTRIBUTES, share, now) && !(now == copied);
}

enum class deletion { gone, kept };

// Deletes the file at `path` only while it is as it was copied and no other program holds it: it is opened for
// deletion alone, compared, and deleted through that handle. One no longer there counts as gone.
deletion delete_if_as_copied(const std::wstring& path, const file_state& copied) {
  file_state now;
  win::unique_handle file;
  if (!state_now(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, now, &file)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? deletion::gone : deletion::kept;
  }
  if (!(now == copied)) return deletion::kept;
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Times of 0 stay as they are.
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(file.get(), FileBasicInfo, &writable, sizeof writable);
  }
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) ? deletion::gone
                                                                                                : deletion::kept;
}

// Removes an empty folder (one that still holds anything stays); true when it is gone.
bool remove_if_empty(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (::RemoveDirectoryW(path.c_str())) return true;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes);
  return false;
}

// Copies one entry, noting each file and folder it copied (their paths inside the entry) and what each file was.
class copier {
 public:
  struct copied_file {
    std::wstring inner;  // below the entry; empty: the entry itself
    file_state original;
  };

  copier(const std::function<bool()>& cancelled, DWORD piece) : cancelled_(cancelled), buffer_(piece ? piece : 1) {}

  // Copies a file or a folder to `to`, which must not exist. On a failure what was made of `to` may remain.
  HRESULT copy(const std::wstring& from, const std::wstring& to) {
    files_.clear();
    folders_.clear();
    return copy(from, to, std::wstring());
  }
  const std::vector<copied_file>& files() const { return files_; }
  // The folders, each after the one holding it.
  const std::vector<std::wstring>& folders() const { return folders_; }

 private:
  HRESULT copy(const std::wstring& from, const std::wstring& to, const std::wstring& inner) {
    if (cancelled_ && cancelled_()) return kCancelled;
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return copy_file(from, to, inner);
    if (!::CreateDirectoryW(to.c_str(), nullptr)) return last_error();
    folders_.push_back(inner);
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(join(from, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return last_error();
    HRESULT hr = S_OK;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      hr = copy(join(from, name), join(to, name), join(inner, name));
    } while (SUCCEEDED(hr) && ::FindNextFileW(find, &found));
    ::FindClose(find);
    if (SUCCEEDED(hr)) ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_DIRECTORY);
    return hr;
  }

  HRESULT copy_file(const std::wstring& from, const std::wstring& to, const std::wstring& inner) {
    // Shared for reading only: no program writes it while it is copied.
    win::unique_handle in(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return last_error();
    BY_HANDLE_FILE_INFORMATION facts{};
    file_state original;
    if (!::GetFileInformationByHandle(in.get(), &facts) || !state_of(in.get(), original)) return last_error();
    win::unique_handle out(
        ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return last_error();
    for (;;) {
      if (cancelled_ && cancelled_()) return kCancelled;
      DWORD got = 0;
      if (!::ReadFile(in.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) return last_error();
      if (got == 0) break;
      DWORD put = 0;
      if (!::WriteFile(out.get(), buffer_.data(), got, &put, nullptr) || put != got) return last_error();
    }
    ::SetFileTime(out.get(), &facts.ftCreationTime, &facts.ftLastAccessTime, &facts.ftLastWriteTime);
    if (!::CloseHandle(out.release())) return last_error();
    ::SetFileAttributesW(to.c_str(), facts.dwFileAttributes);
    files_.push_back({inner, original});
    return S_OK;
  }

  const std::function<bool()>& cancelled_;
  std::vector<char> buffer_;
  std::vector<copied_file> files_;
  std::vector<std::wstring> folders_;
};

// The path of something inside an entry (`inner` empty: the entry itself).
std::wstring inside(const std::wstring& entry, const std::wstring& inner) {
  return inner.empty() ? entry : join(entry, inner);
}

}  // namespace

HRESULT move_by_copying(const std::vector<std::wstring>& sources, const std::wstring& folder,
                        const std::function<bool()>& cancelled, DWORD piece_bytes) {
  copier copy(cancelled, piece_bytes);
  bool in_part = false;
  for (const std::wstring& source : sources) {
    const std::wstring target = join(folder, name_of(source));
    if (exists(target)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    const std::wstring passing = target + kMovingSuffix;
    if (exists(passing)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    HRESULT hr = copy.copy(source, passing);
    // A file another program changed or replaced after its copy was taken stays where it is: its copy, not yet
    // under its name, goes again.
    std::vector<bool> stays(copy.files().size(), false);
    for (size_t i = 0; SUCCEEDED(hr) && i < copy.files().size(); ++i) {
      const copier::copied_file& f = copy.files()[i];
      if (!changed_since(inside(source, f.inner), f.original)) continue;
      stays[i] = true;
      if (!::DeleteFileW(inside(passing, f.inner).c_str())) hr = last_error();
    }
    const bool whole_file = copy.folders().empty();
    if (SUCCEEDED(hr) && whole_file && !stays.empty() && stays.front()) {
      in_part = true;  // the one file changed: nothing of it moves
      continue;
    }
    if (SUCCEEDED(hr) && !::MoveFileExW(passing.c_str(), target.c_str(), 0)) hr = last_error();
    if (FAILED(hr)) {
      remove_all(passing);
      return hr;
    }
    // The copy is whole under its own name: only now does the original go, file by file, as far as it is as it
    // was copied; the folders after everything in them, each once empty.
    for (size_t i = 0; i < copy.files().size(); ++i) {
      const copier::copied_file& f = copy.files()[i];
      if (stays[i] || delete_if_as_copied(inside(source, f.inner), f.original) == deletion::kept) in_part = true;
    }
    for (auto it = copy.folders().rbegin(); it != copy.folders().rend(); ++it) {
      if (!remove_if_empty(inside(source, *it))) in_part = true;
    }
  }
  return in_part ? HRESULT_FROM_WIN32(ERROR_PARTIAL_COPY) : S_OK;
}
