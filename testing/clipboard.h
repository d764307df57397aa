#pragma once
// The clipboard in tests. All test processes share one clipboard (one Wine session), so a test that puts data on
// it holds the clipboard lock (a named mutex of the Wine server) for as long as it relies on what is there.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace test_support {

class clipboard_lock {
 public:
  clipboard_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\tessarine-tests-clipboard")) {
    if (mutex_) {
      const DWORD r = WaitForSingleObject(mutex_, 120000);
      held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
  }
  ~clipboard_lock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  clipboard_lock(const clipboard_lock&) = delete;
  clipboard_lock& operator=(const clipboard_lock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

namespace detail {

inline bool replace_clipboard(const std::vector<std::pair<UINT, HGLOBAL>>& data) {
  // Another window may hold the clipboard open for a moment.
  for (int tries = 0; !OpenClipboard(nullptr); ++tries) {
    if (tries == 200) {
      for (const auto& d : data) GlobalFree(d.second);
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  EmptyClipboard();
  bool ok = true;
  for (const auto& d : data) {
    if (!SetClipboardData(d.first, d.second)) {
      GlobalFree(d.second);
      ok = false;
    }
  }
  CloseClipboard();
  return ok;
}

inline HGLOBAL global_copy(const void* bytes, size_t size) {
  HGLOBAL h = GlobalAlloc(GHND, size);
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

}  // namespace detail

// Files as Explorer puts them on the clipboard: CF_HDROP (wide names) with "Preferred DropEffect" (cut:
// DROPEFFECT_MOVE, copy: DROPEFFECT_COPY).
inline bool put_files_on_clipboard(const std::vector<std::wstring>& names, DWORD effect) {
  std::vector<char> block(sizeof(DROPFILES));
  auto* df = reinterpret_cast<DROPFILES*>(block.data());
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  for (const std::wstring& n : names) {
    const char* p = reinterpret_cast<const char*>(n.c_str());
    block.insert(block.end(), p, p + (n.size() + 1) * sizeof(wchar_t));
  }
  block.insert(block.end(), sizeof(wchar_t), '\0');
  HGLOBAL drop = detail::global_copy(block.data(), block.size());
  HGLOBAL eff = detail::global_copy(&effect, sizeof(effect));
  return detail::replace_clipboard({{CF_HDROP, drop}, {RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT), eff}});
}

inline bool put_text_on_clipboard(const std::wstring& text) {
  return detail::replace_clipboard({{CF_UNICODETEXT, detail::global_copy(text.c_str(), (text.size() + 1) * 2)}});
}

inline bool empty_clipboard() { return detail::replace_clipboard({}); }

// Raw blocks (format -> bytes), such as any program may leave there, in place of what the clipboard holds.
template <class Blocks>
bool put_raw_clipboard(const Blocks& blocks) {
  std::vector<std::pair<UINT, HGLOBAL>> data;
  for (const auto& [format, bytes] : blocks) {
    data.push_back({format, detail::global_copy(bytes.data(), bytes.size())});
  }
  return detail::replace_clipboard(data);
}

}  // namespace test_support
