/*
 * Reads and writes clipboard text and wraps the OLE clipboard object, waiting out other programs
 * that hold the clipboard open. The waiting is done by retry_while_clipboard_busy: the text
 * functions reach it through open_clipboard_waiting, while the data object path repeats calls that
 * answer CLIPBRD_E_CANT_OPEN. The wait limit applies to one call at a time, so each retried method
 * of the wrapped object starts a fresh wait.
 */
#include "win/clipboard.h"

#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "win/com.h"
#include "win/wait_guard.h"

namespace win {

bool retry_while_clipboard_busy(const std::function<bool()>& attempt, DWORD wait_ms) {
  const ULONGLONG start = ::GetTickCount64();
  // The pause doubles up to 20 ms: 1, 2, 4, 8, 16, 20, 20 and so on, so a short hold costs little
  // time and a long one few attempts.
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 20)) {
    if (attempt()) return true;
    const ULONGLONG waited = ::GetTickCount64() - start;
    // Tested after the attempt, so even a wait_ms of 0 gives one try.
    if (waited >= wait_ms) return false;
    // Wakes early for a message sent to this thread; PeekMessage runs it and leaves posted ones queued.
    const DWORD rest = static_cast<DWORD>(std::min<ULONGLONG>(pause, wait_ms - waited));
    // With no handles to wait for, WAIT_OBJECT_0 means a sent message is pending; a timeout goes
    // straight to the next attempt.
    if (::MsgWaitForMultipleObjectsEx(0, nullptr, rest, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
      MSG msg;
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

bool open_clipboard_waiting(HWND owner, DWORD wait_ms) {
  note_wait("clipboard");
  return retry_while_clipboard_busy([owner] { return ::OpenClipboard(owner) != FALSE; }, wait_ms);
}

std::optional<std::wstring> read_clipboard_text(HWND owner, DWORD wait_ms) {
  // The format check needs no open clipboard, so a clipboard without text returns at once instead
  // of waiting.
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !open_clipboard_waiting(owner, wait_ms)) return std::nullopt;
  std::optional<std::wstring> text;
  if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) {
      // The block's size bounds the search for the zero, so text without a terminator is not read
      // past its end: a 24-byte block yields at most 12 characters. The copy is made before
      // closing because the handle belongs to the clipboard.
      text.emplace(p, wcsnlen(p, ::GlobalSize(h) / sizeof(wchar_t)));
      ::GlobalUnlock(h);
    }
  }
  ::CloseClipboard();
  return text;
}

bool write_clipboard_text(HWND owner, std::wstring_view text, DWORD wait_ms) {
  // One more character for the terminator, which a string_view need not have: "abc" takes 8 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!mem) return false;
  void* p = ::GlobalLock(mem);
  if (!p) {
    ::GlobalFree(mem);
    return false;
  }
  std::memcpy(p, text.data(), text.size() * sizeof(wchar_t));
  static_cast<wchar_t*>(p)[text.size()] = L'\0';
  ::GlobalUnlock(mem);
  // The block is filled before the clipboard is opened, which keeps it open only briefly, and a
  // failure up to here leaves the old contents in place.
  if (!open_clipboard_waiting(owner, wait_ms)) {
    ::GlobalFree(mem);
    return false;
  }
  ::EmptyClipboard();
  const bool ok = ::SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  ::CloseClipboard();
  // On success the system owns the block and it must not be freed here; on failure it is still
  // ours.
  if (!ok) ::GlobalFree(mem);
  return ok;
}

namespace {

// Passes every call on to the clipboard's own data object, trying the reads again while the clipboard is busy.
class patient_data_object final : public IDataObject {
 public:
  patient_data_object(com_ptr<IDataObject> inner, DWORD wait_ms) : inner_(std::move(inner)), wait_ms_(wait_ms) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Only these two interfaces are answered, so a caller cannot query its way to the inner object
    // and miss the retries.
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the members are gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    return patiently([&] { return inner_->GetData(format, medium); });
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
    return patiently([&] { return inner_->GetDataHere(format, medium); });
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return patiently([&] { return inner_->QueryGetData(format); });
  }
  // Forwarded once without retrying, as are the three advise calls below.
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    return inner_->GetCanonicalFormatEtc(in, out);
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    return patiently([&] { return inner_->SetData(format, medium, release); });
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    return patiently([&] { return inner_->EnumFormatEtc(direction, out); });
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override {
    return inner_->DAdvise(format, flags, sink, connection);
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override { return inner_->DUnadvise(connection); }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override { return inner_->EnumDAdvise(out); }

 private:
  // Repeats the call only while it answers CLIPBRD_E_CANT_OPEN. Any other result, success or
  // error, ends the loop and is returned; when time runs out, the caller gets CLIPBRD_E_CANT_OPEN
  // itself.
  template <class Call>
  HRESULT patiently(Call call) {
    HRESULT hr = E_FAIL;
    retry_while_clipboard_busy(
        [&] {
          hr = call();
          return hr != CLIPBRD_E_CANT_OPEN;
        },
        wait_ms_);
    return hr;
  }

  com_ptr<IDataObject> inner_;
  DWORD wait_ms_;
  // Starts at 1 for the creator's reference, which get_clipboard_data_object hands to its caller
  // without an AddRef.
  std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT get_clipboard_data_object(IDataObject** out, DWORD wait_ms) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IDataObject* raw = nullptr;
  HRESULT hr = E_FAIL;
  retry_while_clipboard_busy(
      [&] {
        hr = ::OleGetClipboard(&raw);
        return hr != CLIPBRD_E_CANT_OPEN;
      },
      wait_ms);
  if (FAILED(hr)) return hr;
  // The wrapper calls through its inner pointer without checking it, so it must never be built
  // around null.
  if (!raw) return E_FAIL;
  *out = new patient_data_object(adopt(raw), wait_ms);
  return S_OK;
}

}  // namespace win
