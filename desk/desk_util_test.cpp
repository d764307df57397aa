// The desktop's reading of the clipboard's cut files, with blocks another program may have left there.
#include "desk/desk_util.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testing/clipboard.h"
#include "testing/fake_data_object.h"
#include "testing/pump.h"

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

TEST(DeskClipboard, MalformedFileListsCountAsNoFiles) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  bytes move(4, 0);
  move[0] = DROPEFFECT_MOVE;
  const char narrow[] = "C:\\a.txt\0C:\\b.txt\0";
  struct row {
    const char* what;
    bytes list;
    std::vector<std::wstring> names;
  } rows[] = {
      {"too small", bytes(2, 0), {}},
      {"offset out of range", file_list(4096, true, L"C:\\a\0", 10), {}},
      {"no double NUL", file_list(sizeof(DROPFILES), true, L"C:\\a\0C:\\b", 18), {}},
      {"wide names", test_support::hdrop_block({L"C:\\a.txt", L"C:\\b.txt"}), {L"C:\\a.txt", L"C:\\b.txt"}},
      {"narrow names", file_list(sizeof(DROPFILES), false, narrow, sizeof(narrow)), {L"C:\\a.txt", L"C:\\b.txt"}},
  };
  const UINT effect = RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT);
  for (const row& r : rows) {
    const std::map<UINT, bytes> blocks{{CF_HDROP, r.list}, {effect, move}};
    ASSERT_TRUE(test_support::put_raw_clipboard(blocks)) << r.what;
    std::vector<std::wstring> got;
    // Wine's clipboard keeper may hold the clipboard for a moment.
    test_support::pump_until([&] {
      got = desk::read_clipboard_files(DROPEFFECT_MOVE);
      return got == r.names;
    }, 3000);
    EXPECT_EQ(got, r.names) << r.what;
  }
}

}  // namespace
