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
// stayed.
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

class copier {
 public:
  copier(const std::function<bool()>& cancelled, DWORD piece) : cancelled_(cancelled), buffer_(piece ? piece : 1) {}

  // Copies a file or a folder to `to`, which must not exist. On a failure what was made of `to` may remain.
  HRESULT copy(const std::wstring& from, const std::wstring& to) {
    if (cancelled_ && cancelled_()) return kCancelled;
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return copy_file(from, to);
    if (!::CreateDirectoryW(to.c_str(), nullptr)) return last_error();
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(join(from, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return last_error();
    HRESULT hr = S_OK;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      hr = copy(join(from, name), join(to, name));
    } while (SUCCEEDED(hr) && ::FindNextFileW(find, &found));
    ::FindClose(find);
    if (SUCCEEDED(hr)) ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_DIRECTORY);
    return hr;
  }

 private:
  HRESULT copy_file(const std::wstring& from, const std::wstring& to) {
    win::unique_handle in(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return last_error();
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(in.get(), &facts)) return last_error();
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
    return S_OK;
  }

  const std::function<bool()>& cancelled_;
  std::vector<char> buffer_;
};

}  // namespace

HRESULT move_by_copying(const std::vector<std::wstring>& sources, const std::wstring& folder,
                        const std::function<bool()>& cancelled, DWORD piece_bytes) {
  copier copy(cancelled, piece_bytes);
  for (const std::wstring& source : sources) {
    const std::wstring target = join(folder, name_of(source));
    if (exists(target)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    const std::wstring passing = target + kMovingSuffix;
    if (exists(passing)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    HRESULT hr = copy.copy(source, passing);
    if (SUCCEEDED(hr) && !::MoveFileExW(passing.c_str(), target.c_str(), 0)) hr = last_error();
    if (FAILED(hr)) {
      remove_all(passing);
      return hr;
    }
    // The copy is whole under its own name: only now the original goes.
    if (!remove_all(source)) return HRESULT_FROM_WIN32(ERROR_PARTIAL_COPY);
  }
  return S_OK;
}
