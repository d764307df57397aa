// The desktop's reading of what the clipboard offers the boxes, with blocks another program may have left there.
#include "desk/desk_util.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/clipboard.h"
#include "testing/fake_data_object.h"

namespace {

using bytes = std::vector<BYTE>;

bytes file_list(DWORD offset, bool wide, const void* names, size_t size) {
  DROPFILES h{};
  h.pFiles = offset;
  h.fWide = wide ? TRUE : FALSE;
  bytes out(sizeof(h));
  memcpy(out.data(), &h, sizeof(h));
  const BYTE* p = static_cast<const BYTE*>(names);
  out.insert(out.end(), p, p + size);
  return out;
}

// What the clipboard offers the boxes: Paste for any format a box takes, Paste shortcut for an effect with the link
// bit, the files of a cut; malformed blocks count as absent.
TEST(DeskClipboard, TheOfferFollowsTheFormatsAndMalformedBlocksCountAsAbsent) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  const auto effect = [](DWORD value) {
    bytes out(4, 0);
    memcpy(out.data(), &value, 4);
    return out;
  };
  const char narrow[] = "C:\\a.txt\0C:\\b.txt\0";
  const wchar_t text[] = L"text";
  const UINT effect_format = RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT);
  struct row {
    const char* what;
    bytes list;    // CF_HDROP (empty: none)
    bytes effect;  // "Preferred DropEffect" (empty: none)
    bool paste;
    bool paste_link;
    std::vector<std::wstring> cut;
  } rows[] = {
      {"too small", bytes(2, 0), effect(DROPEFFECT_MOVE), true, false, {}},
      {"offset out of range", file_list(4096, true, L"C:\\a\0", 10), effect(DROPEFFECT_MOVE), true, false, {}},
      {"no double NUL", file_list(sizeof(DROPFILES), true, L"C:\\a\0C:\\b", 18), effect(DROPEFFECT_MOVE), true, false, {}},
      {"wide names", test_support::hdrop_block({L"C:\\a.txt", L"C:\\b.txt"}), effect(DROPEFFECT_MOVE), true, false,
       {L"C:\\a.txt", L"C:\\b.txt"}},
      {"narrow names", file_list(sizeof(DROPFILES), false, narrow, sizeof(narrow)), effect(DROPEFFECT_MOVE), true,
       false, {L"C:\\a.txt", L"C:\\b.txt"}},
      {"a copy that offers links", test_support::hdrop_block({L"C:\\a.txt"}), effect(DROPEFFECT_COPY | DROPEFFECT_LINK),
       true, true, {}},
      {"an effect too short to hold a value", test_support::hdrop_block({L"C:\\a.txt"}), bytes{DROPEFFECT_LINK, 0},
       true, false, {}},
      {"files without an effect", test_support::hdrop_block({L"C:\\a.txt"}), {}, true, false, {}},
      {"text only", {}, {}, false, false, {}},
  };
  for (const row& r : rows) {
    std::map<UINT, bytes> blocks{{CF_UNICODETEXT, bytes(reinterpret_cast<const BYTE*>(text),
                                                        reinterpret_cast<const BYTE*>(text) + sizeof(text))}};
    if (!r.list.empty()) blocks[CF_HDROP] = r.list;
    if (!r.effect.empty()) blocks[effect_format] = r.effect;
    ASSERT_TRUE(test_support::put_raw_clipboard(blocks)) << r.what;
    // Others open the shared clipboard for a moment after each change: the read waits for them.
    const std::optional<desk::clipboard_offer> offer = desk::read_clipboard_offer(60000);
    ASSERT_TRUE(offer) << r.what;
    EXPECT_EQ(offer->paste, r.paste) << r.what;
    EXPECT_EQ(offer->paste_link, r.paste_link) << r.what;
    EXPECT_EQ(offer->cut, r.cut) << r.what;
  }
  // A clipboard another program holds open for all of the wait: what it holds is not known.
  ASSERT_TRUE(test_support::put_raw_clipboard(std::map<UINT, bytes>{
      {CF_HDROP, test_support::hdrop_block({L"C:\\a.txt"})}, {effect_format, effect(DROPEFFECT_MOVE)}}));
  test_support::clipboard_holder holder(false);
  ASSERT_TRUE(holder.wait_held());
  EXPECT_EQ(desk::read_clipboard_offer(100), std::nullopt);
}

}  // namespace
