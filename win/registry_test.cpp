/*
 * Exercises reg_key on a key under HKEY_CURRENT_USER that the fixture creates before each test.
 * Values go in through the typed setters, or through set_binary when a test needs raw bytes those
 * setters would not write, and are read back through the same handle or a second one. Some outputs
 * are preset to a marker value, which tells an output left alone from one written.
 */
#include "win/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/pump.h"

namespace {

const wchar_t kRoot[] = L"Software\\WinLayerTest";

class RegKey : public ::testing::Test {
 protected:
  void SetUp() override {
    bool created = false;
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, &created));
    // A key left by an earlier run would bring its values along and blur the checks on missing
    // names and full lists.
    EXPECT_TRUE(created);
  }
  win::reg_key key;
};

TEST_F(RegKey, ValuesRoundTripThroughAFreshHandle) {
  const std::vector<BYTE> blob{0, 1, 2, 0xFF, 0};
  const std::vector<std::wstring> list{L"one", L"two words", L"\u00e9\u4e2d"};
  ASSERT_TRUE(key.set_dword(L"d", 0xDEADBEEF));
  ASSERT_TRUE(key.set_qword(L"q", 0x0123456789ABCDEFull));
  ASSERT_TRUE(key.set_string(L"s", L"text \u00e9\u4e2d"));
  ASSERT_TRUE(key.set_string(L"empty", L""));
  ASSERT_TRUE(key.set_string(L"x", L"%TEMP%\\a", REG_EXPAND_SZ));
  ASSERT_TRUE(key.set_string(nullptr, L"default value"));
  ASSERT_TRUE(key.set_binary(L"b", blob.data(), static_cast<DWORD>(blob.size())));
  ASSERT_TRUE(key.set_multi_string(L"m", list));
  // Closed first, so the reads below go through a separate handle with read access alone.
  key.close();

  win::reg_key again;
  ASSERT_TRUE(again.open(HKEY_CURRENT_USER, kRoot, KEY_READ));
  DWORD d = 0;
  std::uint64_t q = 0;
  std::wstring s, empty = L"junk", x, def;
  std::vector<BYTE> b;
  std::vector<std::wstring> m;
  DWORD type = 0;
  EXPECT_TRUE(again.query_dword(L"d", d));
  EXPECT_EQ(d, 0xDEADBEEF);
  EXPECT_TRUE(again.query_qword(L"q", q));
  EXPECT_EQ(q, 0x0123456789ABCDEFull);
  EXPECT_TRUE(again.query_string(L"s", s));
  EXPECT_EQ(s, L"text \u00e9\u4e2d");
  EXPECT_TRUE(again.query_string(L"empty", empty));
  EXPECT_EQ(empty, L"");
  EXPECT_TRUE(again.query_string(L"x", x));
  EXPECT_EQ(x, L"%TEMP%\\a");  // not expanded
  // Written under a null name, read under an empty one: both mean the default value.
  EXPECT_TRUE(again.query_string(L"", def));
  EXPECT_EQ(def, L"default value");
  EXPECT_TRUE(again.query_binary(L"b", b, &type));
  EXPECT_EQ(b, blob);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_TRUE(again.query_multi_string(L"m", m));
  EXPECT_EQ(m, list);
  DWORD size = 0;
  EXPECT_TRUE(again.query_info(L"s", &type, &size));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Seven characters and the null: 8 * 2 = 16 bytes.
  EXPECT_EQ(size, (s.size() + 1) * sizeof(wchar_t));
}

TEST_F(RegKey, WrongTypeAndMissingValuesFailWithoutTouchingTheOutput) {
  ASSERT_TRUE(key.set_string(L"s", L"12"));
  ASSERT_TRUE(key.set_dword(L"d", 12));
  const BYTE three[] = {1, 2, 3};
  ASSERT_TRUE(key.set_binary(L"short", three, 3, REG_DWORD));  // a DWORD value of the wrong size

  DWORD d = 7;
  std::uint64_t q = 7;
  std::wstring s = L"keep";
  // Six bytes do not fit a DWORD; the system's ERROR_MORE_DATA comes back as a wrong type.
  EXPECT_FALSE(key.query_dword(L"s", d));
  EXPECT_EQ(key.last_status(), ERROR_UNSUPPORTED_TYPE);
  EXPECT_FALSE(key.query_dword(L"short", d));
  EXPECT_FALSE(key.query_qword(L"d", q));  // a DWORD is not a QWORD
  EXPECT_FALSE(key.query_string(L"d", s));
  EXPECT_EQ(key.last_status(), ERROR_UNSUPPORTED_TYPE);
  EXPECT_FALSE(key.query_dword(L"missing", d));
  EXPECT_EQ(key.last_status(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.has_value(L"missing"));
  EXPECT_EQ(d, 7u);
  EXPECT_EQ(q, 7u);
  EXPECT_EQ(s, L"keep");
}

TEST_F(RegKey, StringsWrittenWithoutTerminatorOrWithTrailingNullsReadBackClean) {
  const wchar_t raw[] = {L'a', L'b', L'c'};
  ASSERT_TRUE(key.set_binary(L"unterminated", raw, sizeof(raw), REG_SZ));
  const wchar_t padded[] = {L'h', L'i', 0, 0, 0};
  ASSERT_TRUE(key.set_binary(L"padded", padded, sizeof(padded), REG_SZ));
  // Five bytes make two characters; the lone z is dropped.
  const BYTE odd[] = {'o', 0, 'k', 0, 'z'};  // an odd byte count
  ASSERT_TRUE(key.set_binary(L"odd", odd, sizeof(odd), REG_SZ));
  std::wstring s;
  EXPECT_TRUE(key.query_string(L"unterminated", s));
  EXPECT_EQ(s, L"abc");
  EXPECT_TRUE(key.query_string(L"padded", s));
  EXPECT_EQ(s, L"hi");
  EXPECT_TRUE(key.query_string(L"odd", s));
  EXPECT_EQ(s, L"ok");
}

TEST_F(RegKey, MultiStringRefusesEntriesThatCannotBeReadBack) {
  EXPECT_FALSE(key.set_multi_string(L"m", {L"a", L"", L"b"}));
  // The list is checked while the block is built, before anything is written, so not even a part
  // of it is stored.
  EXPECT_FALSE(key.has_value(L"m"));
  std::vector<std::wstring> none;
  // An empty list is stored as a single null and does exist as a value.
  EXPECT_TRUE(key.set_multi_string(L"m", none));
  std::vector<std::wstring> back{L"junk"};
  EXPECT_TRUE(key.query_multi_string(L"m", back));
  EXPECT_TRUE(back.empty());
}

TEST_F(RegKey, EnumerateDeleteValuesAndTrees) {
  win::reg_key child;
  // Creates a and a\deep on the way, which gives the deletions below a key with children.
  ASSERT_TRUE(child.create(key.get(), L"a\\deep\\er"));
  ASSERT_TRUE(child.set_dword(L"v", 1));
  child.close();
  ASSERT_TRUE(child.create(key.get(), L"b"));
  child.close();
  ASSERT_TRUE(key.set_dword(L"one", 1));
  ASSERT_TRUE(key.set_string(L"two", L"2"));

  std::vector<std::wstring> keys = key.subkey_names();
  // The enumeration order is not promised, so the names are sorted before comparing.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"a", L"b"}));
  std::vector<std::wstring> values = key.value_names();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::wstring>{L"one", L"two"}));
  std::wstring name;
  // The sub-keys a and b have indexes 0 and 1, so 2 is the first past the end.
  EXPECT_FALSE(key.enum_subkey(2, name));
  EXPECT_EQ(key.last_status(), ERROR_NO_MORE_ITEMS);

  EXPECT_TRUE(key.delete_value(L"one"));
  EXPECT_FALSE(key.delete_value(L"one"));
  EXPECT_FALSE(key.delete_subkey(L"a"));  // not empty
  EXPECT_TRUE(key.has_subkey(L"a\\deep\\er"));
  EXPECT_TRUE(key.delete_tree(L"a"));
  EXPECT_FALSE(key.has_subkey(L"a"));
  EXPECT_TRUE(key.delete_subkey(L"b"));
  EXPECT_TRUE(key.subkey_names().empty());
  EXPECT_FALSE(key.delete_tree(L""));  // never empties the key itself
  // The value two is still there, which shows the refused call did not clear the key.
  EXPECT_EQ(key.value_names(), std::vector<std::wstring>{L"two"});
}

TEST_F(RegKey, OwnershipMovesAndOpenFailureLeavesNoKey) {
  win::reg_key moved(std::move(key));
  EXPECT_FALSE(key);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved.set_dword(L"v", 5));
  // After release() the raw handle has no owner until `adopted` takes it and becomes the one to
  // close it.
  HKEY raw = moved.release();
  EXPECT_FALSE(moved);
  win::reg_key adopted(raw);
  DWORD v = 0;
  EXPECT_TRUE(adopted.query_dword(L"v", v));
  EXPECT_EQ(v, 5u);

  EXPECT_FALSE(adopted.open(HKEY_CURRENT_USER, L"Software\\NoSuchKeyHere", KEY_READ));
  EXPECT_FALSE(adopted);  // the earlier key was closed
  EXPECT_EQ(adopted.last_status(), ERROR_FILE_NOT_FOUND);
  // Starts true, so the false below shows that create() wrote it: SetUp already made this key.
  bool created = true;
  ASSERT_TRUE(adopted.create(HKEY_CURRENT_USER, kRoot, KEY_READ, &created));
  EXPECT_FALSE(created);
}

TEST_F(RegKey, NotifyChangeSignalsTheEvent) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Registered before the write, since only later changes signal; the filter picks value changes.
  ASSERT_TRUE(key.notify_change(false, REG_NOTIFY_CHANGE_LAST_SET, event));
  // A zero wait timing out shows that the call returned at once and that nothing has signalled
  // yet.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  win::reg_key writer;
  ASSERT_TRUE(writer.open(HKEY_CURRENT_USER, kRoot));
  ASSERT_TRUE(writer.set_dword(L"changed", 1));
  EXPECT_EQ(WaitForSingleObject(event, test_support::kWaitLimitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(event);
}

}  // namespace
