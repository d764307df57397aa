#include "xlib/xmsg.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct pending {
  HWND host;
};

// Posted records not yet delivered, and hosts that no longer take posts. Posts are made and delivered on
// the UI thread; the lock only keeps a stray post from another thread from corrupting the lists.
std::mutex g_lock;
std::map<const xmsg*, pending> g_pending;
std::set<HWND> g_closed;

}  // namespace

LRESULT xmsg_send_trusted(HWND host, UINT msg, WPARAM wparam, LPARAM lparam, const void* p) {
  xmsg_pass pass(p);
  return ::SendMessageW(host, msg, wparam, lparam);
}

bool xmsg_post(HWND host, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!host || !::IsWindow(host)) return false;
  auto rec = std::make_unique<xmsg>();
  rec->owned = 1;
  rec->msg = msg;
  rec->wParam = wparam;
  rec->id = id;
  xmsg* raw = rec.get();
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_closed.count(host)) return false;
    g_pending[raw] = pending{host};
  }
  if (::PostMessageW(host, XM_ELEMENT, reinterpret_cast<WPARAM>(raw), lparam)) {
    rec.release();  // the pending list owns it now
    return true;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  g_pending.erase(raw);
  return false;
}

std::unique_ptr<xmsg> xmsg_claim_posted(HWND host, const void* p) {
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_pending.find(static_cast<const xmsg*>(p));
  if (it == g_pending.end() || it->second.host != host) return nullptr;
  std::unique_ptr<xmsg> rec(const_cast<xmsg*>(it->first));
  g_pending.erase(it);
  return rec;
}

void xmsg_cancel_element(int id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(g_lock);
  for (auto& entry : g_pending) {
    xmsg* rec = const_cast<xmsg*>(entry.first);
    if (rec->id == id) rec->id = 0;
  }
}

size_t xmsg_close_host(HWND host) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_closed.insert(host);
  }
  // Take the queued posts out of the queue so that nothing is dispatched for them later.
  MSG m;
  while (::PeekMessageW(&m, host, XM_ELEMENT, XM_ELEMENT, PM_REMOVE | PM_NOYIELD)) {
  }
  std::vector<xmsg*> freed;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_pending.begin(); it != g_pending.end();) {
      if (it->second.host == host) {
        freed.push_back(const_cast<xmsg*>(it->first));
        it = g_pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (xmsg* rec : freed) delete rec;
  return freed.size();
}

void xmsg_open_host(HWND host) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_closed.erase(host);
}

size_t xmsg_pending_count() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_pending.size();
}
