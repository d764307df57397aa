// The desktop's reading of the clipboard's cut files, with blocks another program may have left there.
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
    // Others open the shared clipboard for a moment after each change: the read waits for them.
    EXPECT_EQ(desk::read_clipboard_files(DROPEFFECT_MOVE, 60000), r.names) << r.what;
  }
  // A clipboard another program holds open for all of the wait: what it holds is not known.
  test_support::clipboard_holder holder(false);
  ASSERT_TRUE(holder.wait_held());
  EXPECT_EQ(desk::read_clipboard_files(DROPEFFECT_MOVE, 100), std::nullopt);
}

}  // namespace
