#include "win/handle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/test_support.h"
#include "win/com.h"
#include "win/gdi.h"

namespace {

// Each event is named and has one handle, so it is open exactly while its name can be opened. A closed handle's
// value may already be another object's, opened meanwhile by any thread of the test, so the value is not asked.
std::map<HANDLE, std::wstring>& event_names() {
  static std::map<HANDLE, std::wstring> names;
  return names;
}

bool is_open(HANDLE h) {
  HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, event_names()[h].c_str());
  if (again) CloseHandle(again);
  return again != nullptr;
}

HANDLE new_event() {
  static int made = 0;
  const std::wstring name =
      L"tessarine-handle-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  event_names()[h] = name;
  return h;
}

TEST(UniqueHandle, OwnershipMovesReleasesAndResets) {
  HANDLE a = new_event();
  HANDLE b = new_event();
  ASSERT_TRUE(is_open(a));
  {
    win::unique_handle h(a);
    EXPECT_TRUE(h);
    win::unique_handle moved(std::move(h));
    EXPECT_FALSE(h);
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_EQ(moved.get(), a);
    EXPECT_TRUE(is_open(a));  // a move closes nothing

    moved.reset(b);  // closes a, holds b
    EXPECT_FALSE(is_open(a));
    EXPECT_TRUE(is_open(b));
    moved.reset(b);  // the same handle again: nothing closed
    EXPECT_TRUE(is_open(b));

    win::unique_handle other(new_event());
    HANDLE c = other.get();
    other = std::move(moved);  // closes c, takes b
    EXPECT_FALSE(is_open(c));
    EXPECT_EQ(other.get(), b);

    EXPECT_EQ(other.release(), b);
    EXPECT_FALSE(other);
  }
  EXPECT_TRUE(is_open(b));  // released: the wrapper did not close it
  CloseHandle(b);
}

TEST(UniqueHandle, NullAndInvalidHandleValueAreBothEmpty) {
  win::unique_handle none;
  EXPECT_FALSE(none);
  win::unique_handle invalid(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(invalid);
  invalid.reset();  // must not call CloseHandle(INVALID_HANDLE_VALUE)

  // A file that cannot be opened answers INVALID_HANDLE_VALUE.
  win::unique_handle file(CreateFileW((test_support::scratch_dir() + L"\\missing\\x.txt").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(file);

  win::unique_find find;
  EXPECT_EQ(find.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(find);
  WIN32_FIND_DATAW data{};
  find.reset(FindFirstFileW((test_support::scratch_dir() + L"\\*").c_str(), &data));
  EXPECT_TRUE(find);
}

TEST(UniqueHandle, PutClosesTheOldHandleForAnOutParameter) {
  win::unique_handle h(new_event());
  HANDLE old = h.get();
  HANDLE* slot = h.put();
  EXPECT_FALSE(is_open(old));
  EXPECT_EQ(*slot, nullptr);
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), slot, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(h);
  EXPECT_EQ(GetProcessId(h.get()), GetCurrentProcessId());
}

TEST(GdiWrappers, MemoryDcPutsTheOriginalsBackSoObjectsCanBeDeleted) {
  win::window_dc screen(nullptr);
  ASSERT_TRUE(screen);
  win::unique_hbitmap bmp(CreateCompatibleBitmap(screen.get(), 8, 8));
  win::unique_hbitmap bmp2(CreateCompatibleBitmap(screen.get(), 4, 4));
  win::unique_hfont font(CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
  ASSERT_TRUE(bmp && bmp2 && font);

  win::memory_dc mem(screen.get());
  ASSERT_TRUE(mem);
  HGDIOBJ original_bitmap = GetCurrentObject(mem.get(), OBJ_BITMAP);
  HGDIOBJ original_font = GetCurrentObject(mem.get(), OBJ_FONT);
  EXPECT_EQ(mem.select(bmp.get()), original_bitmap);
  EXPECT_EQ(mem.select(bmp2.get()), bmp.get());
  EXPECT_EQ(mem.select(font.get()), original_font);
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), bmp2.get());

  mem.restore();
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), original_bitmap);
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_FONT), original_font);

  {
    win::select_object keep(mem.get(), bmp.get());
    EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), bmp.get());
  }
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), original_bitmap);

  win::memory_dc moved(std::move(mem));
  EXPECT_FALSE(mem);
  EXPECT_TRUE(moved);
  moved.select(bmp.get());
  moved.reset();
  EXPECT_FALSE(moved);
  // Deselected before the DC went: the bitmap is free to be deleted.
  EXPECT_TRUE(DeleteObject(bmp.release()));
}

TEST(GdiWrappers, ObjectWrappersDeleteWhatTheyOwn) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  {
    win::unique_hbrush b(brush);
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
  }
  EXPECT_EQ(GetObjectType(brush), 0u);
  HRGN rgn = CreateRectRgn(0, 0, 1, 1);
  win::unique_hrgn r(rgn);
  win::unique_hrgn r2(std::move(r));
  EXPECT_EQ(GetObjectType(rgn), static_cast<DWORD>(OBJ_REGION));
  r2.reset();
  EXPECT_EQ(GetObjectType(rgn), 0u);
}

TEST(ComPtr, CompilesAndCountsReferences) {
  win::com_init com;
  ASSERT_TRUE(com.ok());
  win::com_ptr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), S_OK);
  win::com_ptr<IUnknown> unknown;
  ASSERT_EQ(stream.As(&unknown), S_OK);
  win::com_ptr<IStream> copy = stream;
  // Three references: stream, unknown and copy.
  stream.Get()->AddRef();
  EXPECT_EQ(stream.Get()->Release(), 3u);
  copy.Reset();
  unknown.Reset();
  stream.Get()->AddRef();
  EXPECT_EQ(stream.Get()->Release(), 1u);
}

}  // namespace
