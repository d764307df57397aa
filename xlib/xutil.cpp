/*
 * Holds the helpers the box code shares: start and stop of the common parts, process-wide
 * switches, scaling, colour and rectangle arithmetic, default fonts, key names and the bookkeeping
 * of repaints. For a repaint, x_invalidate_host adds the area to a region kept per host window,
 * x_post_host_paint keeps at most one posted WM_PAINT on its way, and x_host_paint_arrived takes
 * the region out and clears that mark. x_paint_pieces can then cut a list of rectangles down to a
 * few. The repaint record is shared between threads under one mutex; the language, DPI and
 * drawing-factory getters just pass on to x_services().
 */
#include "xlib/xutil.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <mutex>
#include <map>
#include <vector>

#include "ui/animation_player.h"
#include "win/gdi.h"
#include "xlib/xedit.h"
#include "xlib/xpaint.h"
#include "xlib/xservices.h"
#include "xlib/xtip.h"
#include "xlib/xtimer.h"
#include "xlib/xwnd.h"
#include "xlib/xregistry.h"

namespace {
int g_animation = 1;
int g_blur = 1;
int g_hover_box = 0;
x_cursor_source g_cursor_source = nullptr;

// Built on first use, so it can be set or read even while other static objects are still being
// constructed.
x_clock_factory& clock_factory() {
  static x_clock_factory factory;
  return factory;
}

// Collapses a box expanded by hover, when it still exists and expands on hover.
void hover_collapse_box(int id) {
  // The shared_ptr keeps the box alive until hover_collapse() has returned.
  std::shared_ptr<xwnd> box = x_find(id);
  if (box && box->is_auto_expand()) box->hover_collapse();
}
}  // namespace

int x_init() {
  get_xtips();  // the notice tip's object; its window is made by the first notice
  x_mm_timer_init();
  return 1;
}

int x_uninit() {
  get_xedit().destroy();
  get_xtips().destroy_tip();
  x_mm_timer_uninit();
  x_release_bitmaps();
  return 0;
}

int is_animation_enabled() { return g_animation; }
void set_animation_enabled(int value) { g_animation = value; }
int is_blur_enabled() { return g_blur; }
void set_blur_enabled(int value) { g_blur = value; }

int hover_box_id() { return g_hover_box; }

void set_hover_box(int id) {
  if (id == g_hover_box) return;
  int old = g_hover_box;
  // The new id is stored before the old box collapses, so code run by the collapse already reads
  // the new one from hover_box_id().
  g_hover_box = id;
  hover_collapse_box(old);
}

// The id stays recorded after the collapse, so set_hover_box() with the same id still does
// nothing.
void collapse_hover_box() { hover_collapse_box(g_hover_box); }

void x_set_animation_clock(x_clock_factory factory) { clock_factory() = std::move(factory); }

std::unique_ptr<ui::IAnimationClock> x_make_animation_clock() {
  if (clock_factory()) {
    // A factory may return null; the timer clock then takes over, as it does with no factory set.
    if (auto clock = clock_factory()()) return clock;
  }
  return ui::MakeTimerAnimationClock();
}

void x_set_cursor_source(x_cursor_source source) { g_cursor_source = source; }

POINT x_cursor_pos() {
  POINT pt{0, 0};
  if (g_cursor_source) {
    // A source that fails may have written part of the point, so it is put back to 0,0.
    if (!g_cursor_source(&pt)) pt = POINT{0, 0};
  } else {
    ::GetCursorPos(&pt);
  }
  return pt;
}

std::wstring lang_text(const std::wstring& key) {
  if (key.empty()) return std::wstring();
  return x_services().text(key);
}

// MulDiv rounds to the nearest whole number: 120 dpi gives 125, 144 gives 150.
int dpi_to_percent(int dpi) { return ::MulDiv(dpi, 100, 96); }
// Both ends count, so the accepted scales run from 100 to 500 percent.
bool dpi_in_range(int dpi) { return dpi >= 96 && dpi <= 480; }
int dpi_percent() { return x_services().dpi_percent(); }
bool d2d_ready() { return x_services().d2d_ready(); }
ID2D1Factory* d2d_factory() { return x_services().d2d_factory(); }
IWICImagingFactory* wic_factory() { return x_services().wic_factory(); }

int scale_by_dpi(int value, int percent) { return percent == 100 ? value : ::MulDiv(value, percent, 100); }
// Rounding makes this only nearly the inverse of scale_by_dpi: 1 at 50 percent scales to 1 and
// comes back as 2. A percent of 0 returns the value unchanged, since MulDiv cannot divide by it.
int unscale_by_dpi(int value, int percent) {
  return percent == 100 || percent == 0 ? value : ::MulDiv(value, 100, percent);
}

namespace {
// Left and top through `f`, width and height through `f` on their own.
void rect_map(RECT& rc, int percent, int (*f)(int, int)) {
  // The size is taken before left and top change and is mapped on its own, so rectangles of one
  // size stay equal wherever they lie. At 150 percent, left 1 and right 4 give left 2 and width 5,
  // so right is 7; mapping right directly would give 6 and a width of 4.
  const int w = f(rc.right - rc.left, percent);
  const int h = f(rc.bottom - rc.top, percent);
  rc.left = f(rc.left, percent);
  rc.top = f(rc.top, percent);
  rc.right = rc.left + w;
  rc.bottom = rc.top + h;
}
}  // namespace

void rect_scale(RECT& rc, int percent) { rect_map(rc, percent, scale_by_dpi); }
void rect_unscale(RECT& rc, int percent) { rect_map(rc, percent, unscale_by_dpi); }

xcolor_f argb_to_float(uint32_t argb) {
  xcolor_f c;
  c.r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  c.g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  c.b = static_cast<float>(argb & 0xFF) / 255.0f;
  c.a = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
  return c;
}

uint32_t argb_swap_rb(uint32_t color) {
  // Alpha and green stay in place: 0xFF112233 becomes 0xFF332211. A second call restores the
  // colour.
  return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

std::wstring argb_to_text(uint32_t argb) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"#%02X%02X%02X%02X", (argb >> 24) & 0xFF, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                argb & 0xFF);
  return buf;
}

// Alpha is dropped here; argb_to_text keeps it as the first pair of digits.
std::wstring color_to_text(uint32_t color) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"#%02X%02X%02X", (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
  return buf;
}

float int_to_float(int value) { return static_cast<float>(value); }
xpoint_f point_to_float(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }
xrect_f rect_to_float(const RECT& rc) {
  return {static_cast<float>(rc.left), static_cast<float>(rc.top), static_cast<float>(rc.right),
          static_cast<float>(rc.bottom)};
}
xrect_xywh_f rect_to_xywh(const RECT& rc) {
  return {static_cast<float>(rc.left), static_cast<float>(rc.top), static_cast<float>(rc.right - rc.left),
          static_cast<float>(rc.bottom - rc.top)};
}
xrect_xywh rect_to_xywh_int(const RECT& rc) {
  return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}
void rect_copy(RECT& to, const RECT& from) { to = from; }
POINT rect_center(const RECT& rc) { return {rc.left + (rc.right - rc.left) / 2, rc.top + (rc.bottom - rc.top) / 2}; }
// True just for the all-zero rectangle; {5, 5, 5, 5} has no area but is not empty here, unlike
// with IsRectEmpty.
bool rect_is_empty(const RECT& rc) { return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0; }
void rect_inflate(RECT& rc, int left, int top, int right, int bottom) {
  rc.left -= left;
  rc.top -= top;
  rc.right += right;
  rc.bottom += bottom;
}
void rect_move_to(RECT& rc, int x, int y) {
  // Right and bottom move first, because they need the old left and top to keep the size.
  rc.right += x - rc.left;
  rc.bottom += y - rc.top;
  rc.left = x;
  rc.top = y;
}
void rect_normalize(RECT& rc) {
  if (rc.right < rc.left) std::swap(rc.left, rc.right);
  if (rc.bottom < rc.top) std::swap(rc.top, rc.bottom);
}

// Each coordinate keeps its low 16 bits, and x_unpack_point restores the sign through short: -5
// travels as 0xFFFB and comes back as -5. Values outside -32768 to 32767 do not survive the trip.
LPARAM x_pack_point(int x, int y) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(x)) |
                             (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}
POINT x_unpack_point(LPARAM lparam) {
  return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

bool host_is_layered(HWND hwnd) {
  return hwnd && (::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
}

namespace {
// What each host has been asked to repaint since its last paint, and whether a posted WM_PAINT is still on its
// way to it (hosts may live on more than one thread).
struct host_paint {
  // Null while no area has been recorded, which is also the case when a paint was posted without
  // one.
  win::unique_hrgn pending;
  bool posted = false;
};
struct host_paints {
  std::mutex lock;
  std::map<HWND, host_paint> hosts;
};
host_paints& paints_of_hosts() {
  static host_paints p;
  return p;
}

// Widened before multiplying, since 60000 by 60000 would already overflow 32 bits.
long long area_of(const RECT& rc) {
  return static_cast<long long>(rc.right - rc.left) * static_cast<long long>(rc.bottom - rc.top);
}
}  // namespace

void x_invalidate_host(HWND host, const RECT* rc) {
  if (!::IsWindow(host)) return;
  RECT client{};
  ::GetClientRect(host, &client);
  RECT area = client;
  // An empty area, or one outside the window, changes nothing on it: no paint is asked for (a paint without a
  // paint rectangle would draw the whole window).
  if (rc && !::IntersectRect(&area, rc, &client)) return;
  // The area is recorded for every host, layered or not; a null rc stands for the whole client
  // area.
  if (!::IsRectEmpty(&area)) {
    host_paints& p = paints_of_hosts();
    std::lock_guard<std::mutex> l(p.lock);
    win::unique_hrgn& pending = p.hosts[host].pending;
    if (!pending) {
      pending.reset(::CreateRectRgnIndirect(&area));
    } else {
      win::unique_hrgn more(::CreateRectRgnIndirect(&area));
      if (more) ::CombineRgn(pending.get(), pending.get(), more.get(), RGN_OR);
    }
  }
  ::InvalidateRect(host, rc ? &area : nullptr, FALSE);
  // The lock above is released by now; x_post_host_paint takes the same mutex, which must not be
  // locked twice by one thread.
  if (::IsWindowVisible(host) && host_is_layered(host)) x_post_host_paint(host);
}

void x_post_host_paint(HWND host) {
  host_paints& p = paints_of_hosts();
  {
    std::lock_guard<std::mutex> l(p.lock);
    host_paint& h = p.hosts[host];
    if (h.posted) return;
    // Marked before posting, so another thread asking meanwhile does not post a second message. If
    // the post fails the mark is taken back below, or later requests would wait for a message that
    // never comes.
    h.posted = true;
  }
  if (::PostMessageW(host, WM_PAINT, 0, 0)) return;
  std::lock_guard<std::mutex> l(p.lock);
  p.hosts[host].posted = false;
}

std::vector<RECT> x_host_paint_arrived(HWND host) {
  win::unique_hrgn pending;
  {
    host_paints& p = paints_of_hosts();
    std::lock_guard<std::mutex> l(p.lock);
    auto it = p.hosts.find(host);
    if (it == p.hosts.end()) return {};
    // The region is moved out and the whole entry erased, which also clears the posted mark: a
    // request made from here on starts a new region and may post again. The rectangles are read
    // from the region after the lock is released.
    pending = std::move(it->second.pending);
    p.hosts.erase(it);
  }
  return x_region_rects(pending.get());
}

std::vector<RECT> x_region_rects(HRGN region) {
  if (!region) return {};
  // The first call only asks for the size in bytes, header included; the second must fill exactly
  // that many.
  const DWORD size = ::GetRegionData(region, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return {};
  std::vector<char> data(size);
  auto* rd = reinterpret_cast<RGNDATA*>(data.data());
  if (::GetRegionData(region, size, rd) != size) return {};
  const auto* first = reinterpret_cast<const RECT*>(rd->Buffer);
  return std::vector<RECT>(first, first + rd->rdh.nCount);
}

std::vector<RECT> x_paint_pieces(const std::vector<RECT>& rects, size_t most) {
  std::vector<RECT> pieces;
  for (const RECT& rc : rects) {
    if (rc.right > rc.left && rc.bottom > rc.top) pieces.push_back(rc);
  }
  // With a limit of 0 the last loop would pop the final piece and have none left to join it to.
  if (most == 0) most = 1;
  // Pieces that lie close (cells next to each other) are one piece: what lies on both edges is painted once. (Not
  // looked for among very many: there the limit below joins them.)
  const auto joined = [](const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
  };
  // Each join removes one piece and starts the search again, because the larger piece may now lie
  // close to one it was compared with before. The loop ends after a full pass without a join.
  for (bool joining = pieces.size() <= 4 * most; joining;) {
    joining = false;
    for (size_t i = 0; i < pieces.size() && !joining; ++i) {
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        const RECT both = joined(pieces[i], pieces[j]);
        // Two pieces join when their common bounds cover at most 1.25 times their summed areas.
        // Two 10 by 10 cells with a gap of 2 have bounds of 220, and 880 is not above 1000, so
        // they join; with a gap of 6 the bounds are 260, and 1040 keeps them apart.
        if (area_of(both) * 4 > (area_of(pieces[i]) + area_of(pieces[j])) * 5) continue;
        pieces[i] = both;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
        joining = true;
        break;
      }
    }
  }
  // Beyond `most`, a piece joins the one that grows least by it.
  while (pieces.size() > most) {
    const RECT last = pieces.back();
    pieces.pop_back();
    size_t best = 0;
    long long least = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const long long growth = area_of(joined(pieces[i], last)) - area_of(pieces[i]);
      // On equal growth the earlier piece wins; least is -1 until the first one has been measured.
      if (least < 0 || growth < least) {
        least = growth;
        best = i;
      }
    }
    pieces[best] = joined(pieces[best], last);
  }
  return pieces;
}

namespace {
bool icon_title_font(LOGFONTW& lf) {
  return ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0) != FALSE;
}
}  // namespace

const std::wstring& get_default_font_face() {
  // Asked for once per process; a later change of the system's icon font is not picked up.
  static const std::wstring face = [] {
    LOGFONTW lf{};
    if (icon_title_font(lf) && lf.lfFaceName[0]) return std::wstring(lf.lfFaceName);
    return std::wstring(L"\u5FAE\u8F6F\u96C5\u9ED1");
  }();
  return face;
}

int get_default_font_size() {
  static int size = 0;
  if (size != 0) return size;
  LOGFONTW lf{};
  int found = 0;
  if (icon_title_font(lf)) {
    int percent = dpi_percent();
    if (percent <= 0) percent = 100;
    // The system height is brought back to 100 percent and its sign dropped: -18 at 150 percent
    // gives 12.
    found = ::MulDiv(lf.lfHeight, 100, percent);
    if (found < 0) found = -found;
  }
  // The fallback is not cached, so the next call asks the system again.
  if (found == 0) return 12;
  size = found;
  return size;
}

int default_shadow() { return x_services().listview_shadow() ? 2 : 0; }

font_info default_font_info() {
  font_info f;
  f.face = get_default_font_face();
  f.size = get_default_font_size();
  f.color = 0xFEFEFEFE;
  f.shadow = default_shadow();
  return f;
}

std::wstring key_name_text(UINT vk, bool extended) {
  UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  // GetKeyNameTextW expects the layout of a key message's lParam: scan code from bit 16,
  // extended-key flag in bit 24.
  LONG lparam = static_cast<LONG>((scan & 0xFF) << 16);
  if (extended) lparam |= 1 << 24;
  std::vector<wchar_t> buf(128);
  for (;;) {
    int n = ::GetKeyNameTextW(lparam, buf.data(), static_cast<int>(buf.size()));
    if (n < 0) n = 0;
    // A name that fills the buffer may have been cut short, so 127 characters in a buffer of 128
    // lead to another try with 256. At 4096 whatever was returned is accepted; a failed call gives
    // an empty text.
    if (static_cast<size_t>(n) + 1 < buf.size() || buf.size() >= 4096) {
      buf[(static_cast<size_t>(n) < buf.size() ? static_cast<size_t>(n) : buf.size() - 1)] = 0;
      return std::wstring(buf.data());
    }
    buf.assign(buf.size() * 2, 0);
  }
}

// Modifiers come in a fixed order before the key, whatever the flags' bit order: control and shift
// with A read like "Ctrl + Shift + A", in the names of the active keyboard layout.
std::wstring hotkey_text(WORD flags, WORD vk) {
  if (flags == 0 && vk == 0) return std::wstring();
  std::wstring text;
  if (flags & HOTKEYF_CONTROL) text += key_name_text(VK_CONTROL, false) + L" + ";
  if (flags & HOTKEYF_SHIFT) text += key_name_text(VK_SHIFT, false) + L" + ";
  if (flags & HOTKEYF_ALT) text += key_name_text(VK_MENU, false) + L" + ";
  text += key_name_text(vk, (flags & HOTKEYF_EXT) != 0);
  return text;
}

HMODULE load_system_library(const wchar_t* name) {
  // Looks in the system directory alone, so a library of the same name beside the program or in
  // the current directory is not picked up. Returns null on failure.
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
