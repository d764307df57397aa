/*
 * Runs 7z archives through archive_7z and extract_payload and compares the folder on disk with the
 * expected files. The fixture tests exist only when SETUP_FIXTURE_DIR is defined, and the test of
 * the built installer only with SETUP_INSTALLER_EXE. Tests that unpack a fixture go through
 * extract(), which opens the bytes, unpacks them into a folder and returns the outcome with the
 * recorded reports. tree() gives a folder as a map from relative path to contents, so one
 * comparison covers names, bytes and leftovers.
 */
#include "setup/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>
#include <string>

#include "setup/archive_7z.h"
#include "setup/install_paths.h"
#include "setup/setup_status.h"
#include "testing/setup/setup_fakes.h"
#include "testing/test_support.h"
#include "win/handle.h"

namespace setup {
namespace {

using setup_test::recording_reporter;

using setup_test::tree;

#ifdef SETUP_FIXTURE_DIR
using setup_test::fixture;
using setup_test::fixture_payload_dir;

struct extraction {
  bool done = false;
  recording_reporter reports;
};

extraction extract(const std::string& bytes, const std::wstring& dir) {
  extraction e;
  archive_7z archive;
  // An archive that does not open comes back with done false and no status at all, so a test that
  // expects a status also proves that the archive opened.
  if (!archive.open(bytes.data(), bytes.size())) return e;
  progress_counter progress;
  e.done = extract_payload(archive, dir, progress, e.reports);
  return e;
}

TEST(Payload, UnpacksEveryItemByteForByteWithProgressThatNeverGoesDown) {
  const std::string good = fixture(L"good.7z");
  archive_7z archive;
  ASSERT_TRUE(archive.open(good.data(), good.size()));
  EXPECT_EQ(archive.item_count(), 5u);
  bool folder_seen = false;
  for (uint32_t i = 0; i < archive.item_count(); ++i) {
    const archive_item item = archive.item(i);
    // The folder must be an item of its own: the flag stays false when licenses is absent or
    // listed as a file.
    if (item.path == L"licenses") folder_seen = item.is_dir;
  }
  EXPECT_TRUE(folder_seen);

  const std::wstring dir = test_support::make_scratch_subdir(L"good");
  const extraction e = extract(good, dir);
  EXPECT_TRUE(e.done);
  EXPECT_TRUE(e.reports.statuses.empty());
  EXPECT_TRUE(tree(dir) == tree(fixture_payload_dir()));
  EXPECT_TRUE(is_folder(dir + L"\\licenses"));
  // back() on an empty vector is undefined, so the test ends here when no progress was reported.
  ASSERT_FALSE(e.reports.progress_values.empty());
  EXPECT_TRUE(setup_test::never_goes_down(e.reports.progress_values));
  EXPECT_EQ(e.reports.progress_values.back(), 100);
}

TEST(Payload, ReplacesFilesOfTheSameNameAlsoReadOnlyOnes) {
  const std::wstring dir = test_support::make_scratch_subdir(L"over");
  ASSERT_TRUE(::CreateDirectoryW((dir + L"\\licenses").c_str(), nullptr));
  for (const wchar_t* name : {L"\\tessarine-x64.exe", L"\\licenses\\CURL"}) {
    ASSERT_TRUE(test_support::write_file(dir + name, "old"));
    // Windows refuses to open a read-only file for writing or to delete it, so a plain overwrite
    // would fail on both files, one at the top and one in a subfolder.
    ASSERT_TRUE(::SetFileAttributesW((dir + name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const extraction e = extract(fixture(L"good.7z"), dir);
  EXPECT_TRUE(e.done);
  EXPECT_TRUE(e.reports.statuses.empty());
  EXPECT_TRUE(tree(dir) == tree(fixture_payload_dir()));
}

TEST(Payload, AFileThatCannotBeReplacedStopsWithStatus5) {
  const std::wstring dir = test_support::make_scratch_subdir(L"held");
  ASSERT_TRUE(::CreateDirectoryW((dir + L"\\licenses").c_str(), nullptr));
  ASSERT_TRUE(test_support::write_file(dir + L"\\licenses\\CURL", "old"));
  // The handle shares reading only. While it is open, nobody can open the file for writing, rename
  // it or delete it.
  win::unique_handle held(::CreateFileW((dir + L"\\licenses\\CURL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const extraction e = extract(fixture(L"good.7z"), dir);
  EXPECT_FALSE(e.done);
  EXPECT_EQ(e.reports.statuses, (std::vector<int>{status_write_failed}));
  held.reset();
  std::string bytes;
  // A failed replacement must leave the earlier file whole, neither cut short nor partly
  // overwritten.
  ASSERT_TRUE(test_support::read_file(dir + L"\\licenses\\CURL", bytes));
  EXPECT_EQ(bytes, "old");
}

TEST(Payload, EveryUnsafeItemPathIsFoundBeforeAnythingIsWritten) {
  // The names testdata/make_fixtures.py gave remover.exe in unsafe-1.7z, unsafe-2.7z, ...
  const wchar_t* names[] = {L"../evil.exe", L"/abs.exe", L"C:evil.exe", L"remover.exe:stream", L"sub//x.exe", L"CON",
                            L"licenses\\..\\..\\evil.exe", L"licenses/../../evil.exe"};
  int n = 0;
  for (const wchar_t* name : names) {
    // The counter pairs names with archives by position, the first with unsafe-1.7z and the eighth
    // with unsafe-8.7z, so the list must keep the order of the fixtures.
    const std::string bytes = fixture(L"unsafe-" + std::to_wstring(++n) + L".7z");
    archive_7z archive;
    ASSERT_TRUE(archive.open(bytes.data(), bytes.size())) << n;
    const std::wstring dir = test_support::make_scratch_subdir(L"unsafe");
    std::wstring bad;
    EXPECT_FALSE(check_item_paths(archive, dir, &bad)) << testing::PrintToString(std::wstring(name));
    std::wstring expected = name;
    std::wstring got = bad;
    // Both sides are brought to forward slashes first: the test pins which item is named, not
    // which separator the reader hands back.
    for (std::wstring* s : {&expected, &got})
      for (wchar_t& c : *s)
        if (c == L'\\') c = L'/';
    EXPECT_EQ(got, expected);
    // Extracting anyway stops at that item with status 3 and writes nothing outside the folder.
    const std::wstring outside = test_support::make_scratch_subdir(L"outside");
    // The target lies one level down so that an escape lands in a folder the test can look into:
    // inner\..\evil.exe and inner\licenses\..\..\evil.exe both mean outside\evil.exe. For names
    // such as CON the status is the check.
    const extraction e = extract(bytes, outside + L"\\inner");
    EXPECT_FALSE(e.done);
    EXPECT_EQ(e.reports.statuses, (std::vector<int>{status_unzip_failed})) << n;
    EXPECT_FALSE(path_exists(outside + L"\\evil.exe")) << n;
  }
}

TEST(Payload, ADamagedItemStopsWithStatus3AndWritesNothing) {
  // damaged.7z breaks its one solid block; damaged-second.7z only its second file, after the first one was written.
  for (const wchar_t* name : {L"damaged.7z", L"damaged-second.7z"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    const std::wstring dir = test_support::make_scratch_subdir(L"damaged");
    const extraction e = extract(fixture(name), dir);
    EXPECT_FALSE(e.done);
    EXPECT_EQ(e.reports.statuses, (std::vector<int>{status_unzip_failed}));
    // For damaged-second.7z an empty folder means that the file already written was taken away
    // again.
    EXPECT_TRUE(tree(dir).empty());
  }
}

TEST(Payload, BytesThatAreNoArchiveDoNotOpen) {
  archive_7z archive;
  const std::string garbage = fixture(L"garbage.bin");
  EXPECT_FALSE(archive.open(garbage.data(), garbage.size()));
  const std::string good = fixture(L"good.7z");
  // A 7z file starts with a short header that points to the item list near its end, so the first
  // half still looks like an archive but its list is out of reach.
  EXPECT_FALSE(archive.open(good.data(), good.size() / 2));  // cut short
  EXPECT_FALSE(archive.open(nullptr, 0));
  // The same object went through all three failed opens and must still count as closed, with no
  // items.
  EXPECT_FALSE(archive.is_open());
  EXPECT_EQ(archive.item_count(), 0u);
}
#endif

// Needs no fixture, so it also runs in builds without SETUP_FIXTURE_DIR.
TEST(Payload, AProgramWithoutThePayloadResourceHasNone) { EXPECT_FALSE(find_payload()); }

#ifdef SETUP_INSTALLER_EXE
// The payload inside the built installer.exe, read by the program's own reader, is the staged files: this catches
// packer options that drift.
TEST(Payload, TheInstallersPayloadIsTheStagedFilesByteForByte) {
  // Turns an absolute path with forward slashes into one on drive Z:, where Wine shows the root of
  // the host's file system: /out/installer.exe becomes Z:\out\installer.exe.
  std::wstring installer = L"Z:";
  for (const char* p = SETUP_INSTALLER_EXE; *p; ++p) installer += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  // Mapped as data, the installer gives access to its resources without running any of its code.
  // Resource memory lives only as long as the module, so FreeLibrary comes after the last use of
  // payload.
  HMODULE module = ::LoadLibraryExW(installer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const payload_bytes payload = find_payload(module);
  ASSERT_TRUE(payload);
  archive_7z archive;
  ASSERT_TRUE(archive.open(payload.data, payload.size));
  const std::wstring dir = test_support::make_scratch_subdir(L"real");
  progress_counter progress;
  recording_reporter reports;
  EXPECT_TRUE(extract_payload(archive, dir, progress, reports));
  EXPECT_TRUE(reports.statuses.empty());
  const std::map<std::wstring, std::string> staged = tree(SETUP_PAYLOAD_STAGE);
  // Fixes the number of entries, since an empty stage folder would otherwise match an empty
  // payload.
  EXPECT_EQ(staged.size(), 10u);  // the two programs, licenses\ and its seven texts
  EXPECT_TRUE(tree(dir) == staged);
  // The remover deletes exactly the licence texts the payload carries.
  std::vector<std::wstring> licences;
  // The prefix with its backslash is 9 characters, so licenses\CURL gives CURL, while the entry
  // for the folder itself does not match.
  for (const auto& [name, bytes] : staged)
    if (name.rfind(L"licenses\\", 0) == 0) licences.push_back(name.substr(9));
  std::vector<std::wstring> known(std::begin(k_licence_files), std::end(k_licence_files));
  // Sorting both lists leaves the order of k_licence_files free; a missing, extra or repeated name
  // still fails.
  std::sort(licences.begin(), licences.end());
  std::sort(known.begin(), known.end());
  EXPECT_EQ(licences, known);
  ::FreeLibrary(module);
}
#endif

}  // namespace
}  // namespace setup
