// Moving onto another drive by copying: a whole copy arrives under its own name before the original goes; a cancel
// or a failure at any point leaves the original and nothing made in the target, not even a part of it.
#include "items/move_by_copying.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <functional>
#include <string>

#include "items/file_operations.h"
#include "items/shell_pidl.h"
#include "testing/test_support.h"
#include "win/com.h"
#include "win/handle.h"

namespace {

bool there(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string text_of(const std::wstring& path) {
  std::string bytes;
  test_support::read_file(path, bytes);
  return bytes;
}

// Whether the folder holds nothing.
bool empty_folder(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return empty;
}

struct MoveByCopying : ::testing::Test {
  MoveByCopying() : from(test_support::make_scratch_subdir(L"from")), to(test_support::make_scratch_subdir(L"to")) {}
  // A file of `pieces` pieces of 16 bytes, different each.
  std::wstring file(const std::wstring& path, int pieces = 3) {
    std::string bytes;
    for (int i = 0; i < pieces; ++i) bytes += std::string(16, static_cast<char>('a' + i));
    test_support::write_file(path, bytes);
    return path;
  }
  // A folder holding a file and a folder holding a file.
  std::wstring folder(const std::wstring& name) {
    const std::wstring path = from + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    CreateDirectoryW((path + L"\\inner").c_str(), nullptr);
    file(path + L"\\one.txt");
    file(path + L"\\inner\\two.txt");
    return path;
  }
  // Answers "cancelled" from the `n`th question on (0: never).
  std::function<bool()> cancel_at(int n) {
    return [this, n] { return n > 0 && ++asked >= n; };
  }
  std::wstring from, to;
  int asked = 0;
};

TEST_F(MoveByCopying, AWholeCopyArrivesUnderItsOwnNameAndOnlyThenTheOriginalGoes) {
  const std::wstring a = file(from + L"\\a.txt");
  const std::wstring f = folder(L"photos");
  EXPECT_EQ(move_by_copying({a, f}, to, cancel_at(0), 16), S_OK);
  EXPECT_FALSE(there(a));
  EXPECT_FALSE(there(f));
  EXPECT_EQ(text_of(to + L"\\a.txt"), std::string(16, 'a') + std::string(16, 'b') + std::string(16, 'c'));
  EXPECT_EQ(text_of(to + L"\\photos\\inner\\two.txt").size(), 48u);
  EXPECT_FALSE(there(to + L"\\a.txt~moving"));
  EXPECT_FALSE(there(to + L"\\photos~moving"));
}

// A cancel at each point of a copy (before it, after one piece of a file, inside a folder) leaves the original and
// nothing in the target.
TEST_F(MoveByCopying, ACancelAnywhereRemovesThePartialCopyAndKeepsTheOriginal) {
  struct row {
    const char* what;
    bool folder;
    int cancel_at;
  } rows[] = {{"before the file", false, 1}, {"after its first piece", false, 3}, {"before its last piece", false, 4},
              {"early in a folder", true, 3}, {"later in a folder", true, 8}};
  for (const row& r : rows) {
    asked = 0;
    const std::wstring source = r.folder ? folder(L"photos") : file(from + L"\\a.txt");
    EXPECT_EQ(move_by_copying({source}, to, cancel_at(r.cancel_at), 16), HRESULT_FROM_WIN32(ERROR_CANCELLED))
        << r.what;
    EXPECT_TRUE(empty_folder(to)) << r.what;
    EXPECT_EQ(text_of(r.folder ? source + L"\\inner\\two.txt" : source).size(), 48u) << r.what;
  }
}

TEST_F(MoveByCopying, ANameTakenStaysAndAnOriginalThatCannotGoLeavesBothAndFails) {
  const std::wstring a = file(from + L"\\a.txt");
  test_support::write_file(to + L"\\a.txt", "theirs");
  EXPECT_EQ(move_by_copying({a}, to, nullptr, 16), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(text_of(to + L"\\a.txt"), "theirs");
  EXPECT_TRUE(there(a));

  // A file of the folder held open by another program: the whole copy arrives, the original stays in part.
  const std::wstring f = folder(L"photos");
  win::unique_handle held(CreateFileW((f + L"\\inner\\two.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(move_by_copying({f}, to, nullptr, 16), HRESULT_FROM_WIN32(ERROR_PARTIAL_COPY));
  EXPECT_EQ(text_of(to + L"\\photos\\inner\\two.txt").size(), 48u);
  EXPECT_TRUE(there(f + L"\\inner\\two.txt"));
}

// Another program at work in a folder while it is copied: only what was copied and is still as it was copied
// goes; a file added, changed or replaced meanwhile stays where it was with its content (and no stale copy of it
// arrives), the folder stays with it, and the move answers that it went only in part. A file deleted meanwhile was
// copied whole: its copy arrives.
TEST_F(MoveByCopying, WhatChangedInAFolderWhileItWasCopiedStaysThere) {
  // Changes `path` (a file of the folder whose copy was taken and closed) as another program would; false while
  // its copy is still being made (the copy keeps it from being written).
  using change = bool (*)(const std::wstring& path);
  struct row {
    const char* what;
    change act;
    bool stays;  // the changed file stays in the folder (else it went: its copy arrives)
  } rows[] = {
      {"a file added", nullptr, true},
      {"a copied file written to",
       [](const std::wstring& path) {
         win::unique_handle h(CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         DWORD put = 0;
         return h && WriteFile(h.get(), "more", 4, &put, nullptr) != FALSE;
       },
       true},
      {"a copied file replaced by a save (same bytes, same write time)",
       [](const std::wstring& path) {
         WIN32_FILE_ATTRIBUTE_DATA was{};
         std::string bytes;
         if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &was) || !test_support::read_file(path, bytes) ||
             !DeleteFileW(path.c_str()) || !test_support::write_file(path, bytes)) {
           return false;
         }
         win::unique_handle h(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         return h && SetFileTime(h.get(), nullptr, nullptr, &was.ftLastWriteTime) != FALSE;
       },
       true},
      {"a copied file deleted", [](const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; }, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_support::remove_tree(to);
    CreateDirectoryW(to.c_str(), nullptr);
    const std::wstring f = folder(L"photos");
    const std::wstring a = file(f + L"\\a.txt"), b = file(f + L"\\b.txt");
    const std::wstring added = f + L"\\added.txt", passing = to + L"\\photos" + kMovingSuffix;
    std::wstring changed;  // the file the other program changed
    std::string content;   // what it holds afterwards
    const auto at_work = [&] {
      if (!changed.empty()) return false;
      if (!r.act) {
        // Once the folder's entries were read.
        if (GetFileAttributesW(passing.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        changed = added;
        test_support::write_file(added, "added meanwhile");
      } else {
        for (const std::wstring& p : {a, b}) {
          const std::wstring copy = passing + p.substr(f.size());
          if (GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES && r.act(p)) {
            changed = p;
            break;
          }
        }
      }
      if (!changed.empty()) test_support::read_file(changed, content);
      return false;
    };
    const HRESULT hr = move_by_copying({f}, to, at_work, 16);
    ASSERT_FALSE(changed.empty()) << "the other program found nothing to change";
    const std::wstring arrived = to + L"\\photos" + changed.substr(f.size());
    if (r.stays) {
      EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_PARTIAL_COPY));
      EXPECT_EQ(text_of(changed), content) << "what changed meanwhile was deleted";
      EXPECT_FALSE(there(arrived)) << "a stale copy arrived";
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_FALSE(there(f));
      EXPECT_EQ(text_of(arrived).size(), 48u);
    }
    // Everything else went whole.
    for (const std::wstring& p : {a, b, f + L"\\one.txt", f + L"\\inner\\two.txt"}) {
      if (p == changed) continue;
      EXPECT_FALSE(there(p)) << "stayed: " << testing::PrintToString(p);
      EXPECT_EQ(text_of(to + L"\\photos" + p.substr(f.size())).size(), 48u);
    }
    test_support::remove_tree(f);
  }
}

// The organiser's move with progress, as the program makes it: where the shell's engine is not there (as under
// Wine) a cancel reaches the copy, which leaves nothing in the target.
TEST_F(MoveByCopying, TheMoveWithProgressIsCancelledThroughItsOperation) {
  const win::com_init com;
  const std::wstring a = file(from + L"\\a.txt", 4096);
  unique_pidl item, target;
  ASSERT_EQ(SHParseDisplayName(a.c_str(), nullptr, item.put(), 0, nullptr), S_OK);
  ASSERT_EQ(SHParseDisplayName(to.c_str(), nullptr, target.put(), 0, nullptr), S_OK);
  EXPECT_EQ(move_items_with_progress(target.get(), {item.get()}, [] { return true; }),
            HRESULT_FROM_WIN32(ERROR_CANCELLED));
  EXPECT_TRUE(empty_folder(to));
  EXPECT_TRUE(there(a));
  EXPECT_EQ(move_items_with_progress(target.get(), {item.get()}, [] { return false; }), S_OK);
  EXPECT_FALSE(there(a));
  EXPECT_EQ(text_of(to + L"\\a.txt").size(), 4096u * 16);
}

}  // namespace
