/*
 * Checks that clipboard calls outlast a program holding the clipboard open, and that they fail
 * once their wait runs out. Each case lets a clipboard_holder take the clipboard, confirms with
 * wait_held that it has it, and only then makes the call under test. The text cases build on one
 * another, since later reads expect what the first write stored.
 */
#include "win/clipboard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include "testing/clipboard.h"
#include "win/com.h"

namespace {

// Another program holding the clipboard open for a moment (as every viewer does after a change) is waited for;
// one that holds it for all of the wait makes the call fail instead of reading an empty clipboard.
TEST(Clipboard, TextWaitsForAProgramThatHoldsItOpen) {
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  {
    test_support::clipboard_holder holder(true);
    ASSERT_TRUE(holder.wait_held());
    EXPECT_TRUE(win::write_clipboard_text(nullptr, L"first words", 60000));
    EXPECT_TRUE(holder.answered());
  }
  {
    test_support::clipboard_holder holder(true);
    ASSERT_TRUE(holder.wait_held());
    EXPECT_EQ(win::read_clipboard_text(nullptr, 60000), std::optional<std::wstring>(L"first words"));
    EXPECT_TRUE(holder.answered());
  }
  {
    test_support::clipboard_holder holder(false);
    ASSERT_TRUE(holder.wait_held());
    // The holder keeps the clipboard longer than 100 ms, so both calls use up their wait and fail.
    EXPECT_EQ(win::read_clipboard_text(nullptr, 100), std::nullopt);
    EXPECT_FALSE(win::write_clipboard_text(nullptr, L"lost", 100));
  }
  // The failed write never reached EmptyClipboard, so the earlier text is still there.
  EXPECT_EQ(win::read_clipboard_text(nullptr, 60000), std::optional<std::wstring>(L"first words"));
  ASSERT_TRUE(test_support::empty_clipboard());
  EXPECT_EQ(win::read_clipboard_text(nullptr, 60000), std::nullopt);
}

TEST(Clipboard, TheDataObjectsReadsWaitForAProgramThatHoldsItOpen) {
  // Declared first so that it is destroyed last, after the data object pointers below have been
  // released.
  win::ole_init ole;
  ASSERT_TRUE(ole.ok());
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(test_support::put_files_on_clipboard({L"C:\\held.txt"}, DROPEFFECT_MOVE));
  win::com_ptr<IDataObject> data;
  // Obtained before the holder starts, so that the waiting happens in the object's own reads.
  ASSERT_EQ(win::get_clipboard_data_object(data.GetAddressOf(), 60000), S_OK);
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT)), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  test_support::clipboard_holder holder(true);
  ASSERT_TRUE(holder.wait_held());
  EXPECT_EQ(data->QueryGetData(&format), S_OK);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_TRUE(holder.answered());
  ASSERT_GE(GlobalSize(medium.hGlobal), sizeof(DWORD));
  EXPECT_EQ(*static_cast<const DWORD*>(GlobalLock(medium.hGlobal)), DWORD{DROPEFFECT_MOVE});
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  win::com_ptr<IDataObject> same;
  // As goes through QueryInterface, which the wrapper answers for IDataObject with itself.
  EXPECT_EQ(data.As(&same), S_OK);
  ASSERT_TRUE(test_support::empty_clipboard());
}

}  // namespace
