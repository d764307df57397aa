#pragma once
// Test aid: a file engine (file_engine) whose operation moves files of the file system itself, as the shell's
// engine moves them onto another drive: each file is copied into the folder under the name the move gives it (its
// own for MoveItems, the one asked for by MoveItem), in two halves, and the original deleted once the copy is
// whole. After the first half it holds until let go (at most 20 s, its own limit), or until its progress sink
// answers a cancel: the half copy is then removed, as the shell's engine removes it. Told to fail, it stops after
// the first half and leaves the half copy where it is (an engine ended or failing half-way). It notes where each
// copy was made. Without an engine of its own, a move made through it never takes the other road.
// Declare it before what moves through it.
#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "items/com_object.h"
#include "items/file_operations.h"
#include "win/com.h"
#include "win/handle.h"

namespace items_test {

class held_file_operation {
 public:
  held_file_operation() : state_(std::make_shared<state>()) {}
  ~held_file_operation() { let_go(); }
  held_file_operation(const held_file_operation&) = delete;
  held_file_operation& operator=(const held_file_operation&) = delete;

  file_engine engine() const {
    file_engine e;
    e.make_operation = [s = state_](IFileOperation** out) {
      *out = new operation(s);
      return S_OK;
    };
    e.run_fallback = [](SHFILEOPSTRUCTW&) { return static_cast<int>(ERROR_NOT_SUPPORTED); };
    return e;
  }
  // The next copy holds half-way until let go (or cancelled) / stops there and fails.
  void hold() {
    ::ResetEvent(state_->let_go.get());
    state_->fail = false;
  }
  void fail_half_way() { state_->fail = true; }
  void let_go() { ::SetEvent(state_->let_go.get()); }
  // A copy is half made (until the next hold).
  bool half_way() const { return state_->half_way; }
  // The paths the copies were made under, in order.
  std::vector<std::wstring> made() const {
    std::lock_guard<std::mutex> l(state_->lock);
    return state_->made;
  }

 private:
  struct state {
    win::unique_handle let_go{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    std::atomic<bool> half_way{false}, fail{false};
    std::mutex lock;
    std::vector<std::wstring> made;
  };

  class operation : public com_object<operation, IFileOperation> {
   public:
    explicit operation(std::shared_ptr<state> s) : state_(std::move(s)) {}
    void* find_interface(REFIID riid) { return riid == IID_IFileOperation ? static_cast<IFileOperation*>(this) : nullptr; }

    STDMETHODIMP Advise(IFileOperationProgressSink* sink, DWORD* cookie) override {
      sink_ = win::com_ptr<IFileOperationProgressSink>(sink);
      *cookie = 1;
      return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD) override {
      sink_ = nullptr;
      return S_OK;
    }
    STDMETHODIMP SetOperationFlags(DWORD) override { return S_OK; }
    STDMETHODIMP SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOwnerWindow(HWND) override { return S_OK; }
    STDMETHODIMP ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    STDMETHODIMP RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP MoveItem(IShellItem* item, IShellItem* folder, LPCWSTR name, IFileOperationProgressSink*) override {
      return queue(item, folder, name);
    }
    STDMETHODIMP MoveItems(IUnknown* items, IShellItem* folder) override {
      win::com_ptr<IShellItemArray> array;
      if (!items || FAILED(items->QueryInterface(IID_IShellItemArray, reinterpret_cast<void**>(array.GetAddressOf())))) {
        return E_INVALIDARG;
      }
      DWORD n = 0;
      array->GetCount(&n);
      for (DWORD i = 0; i < n; ++i) {
        win::com_ptr<IShellItem> item;
        if (FAILED(array->GetItemAt(i, item.GetAddressOf()))) return E_FAIL;
        if (const HRESULT hr = queue(item.Get(), folder, nullptr); FAILED(hr)) return hr;
      }
      return S_OK;
    }
    STDMETHODIMP CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteItem(IShellItem*, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteItems(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    STDMETHODIMP PerformOperations() override {
      for (const move& m : moves_) {
        if (const HRESULT hr = copy(m); FAILED(hr)) return hr;
      }
      return S_OK;
    }
    STDMETHODIMP GetAnyOperationsAborted(BOOL* aborted) override {
      *aborted = aborted_;
      return S_OK;
    }

   private:
    struct move {
      std::wstring from, to;
    };
    static std::wstring path_of(IShellItem* item) {
      PWSTR path = nullptr;
      if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return {};
      std::wstring out = path;
      ::CoTaskMemFree(path);
      return out;
    }
    HRESULT queue(IShellItem* item, IShellItem* folder, LPCWSTR name) {
      const std::wstring from = path_of(item), into = path_of(folder);
      if (from.empty() || into.empty()) return E_FAIL;
      const std::wstring own = from.substr(from.find_last_of(L'\\') + 1);
      moves_.push_back(move{from, into + L"\\" + (name && *name ? std::wstring(name) : own)});
      return S_OK;
    }
    static bool write_part(const std::wstring& path, const std::string& bytes, bool append) {
      win::unique_handle f(::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                                         append ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD written = 0;
      return f && ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
    }
    HRESULT copy(const move& m) {
      std::string bytes;
      {
        win::unique_handle f(::CreateFileW(m.from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!f) return HRESULT_FROM_WIN32(::GetLastError());
        bytes.resize(::GetFileSize(f.get(), nullptr));
        DWORD read = 0;
        if (!::ReadFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return E_FAIL;
        bytes.resize(read);
      }
      const size_t half = bytes.size() / 2;
      if (!write_part(m.to, bytes.substr(0, half), false)) return HRESULT_FROM_WIN32(::GetLastError());
      {
        std::lock_guard<std::mutex> l(state_->lock);
        state_->made.push_back(m.to);
      }
      state_->half_way = true;
      if (state_->fail) return E_FAIL;
      const ULONGLONG until = ::GetTickCount64() + 20000;
      while (::WaitForSingleObject(state_->let_go.get(), 10) == WAIT_TIMEOUT) {
        if ((sink_ && FAILED(sink_->UpdateProgress(0, 0))) || ::GetTickCount64() > until) {
          ::DeleteFileW(m.to.c_str());
          aborted_ = TRUE;
          return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
      }
      if (!write_part(m.to, bytes.substr(half), true)) return E_FAIL;
      return ::DeleteFileW(m.from.c_str()) ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
    }

    std::shared_ptr<state> state_;
    win::com_ptr<IFileOperationProgressSink> sink_;
    std::vector<move> moves_;
    BOOL aborted_ = FALSE;
  };

  std::shared_ptr<state> state_;
};

}  // namespace items_test
