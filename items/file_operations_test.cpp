// File operations with both engines: a recording engine in place of the shell's IFileOperation, and the
// SHFileOperationW path on real files under Wine (whose IFileOperation does nothing); the clipboard.
#include "items/file_operations.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "items/com_object.h"
#include "items/drop_blocks.h"
#include "items/shell_helpers.h"
#include "items/shell_pidl.h"
#include "testing/clipboard.h"
#include "testing/pump.h"
#include "testing/test_support.h"
#include "win/com.h"

namespace {

// Answers true for a folder as well as a file, and false whenever the attributes cannot be read.
// The lookup ignores letter case, so a check for "free.txt" also holds when the file is now called
// "Free.TXT".
bool exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What the recording engine saw.
struct engine_log {
  // Starts at a value that no row passes, so that a null owner set through SetOwnerWindow can be
  // told from a step that was never asked.
  HWND owner = reinterpret_cast<HWND>(-1);
  DWORD flags = 0;
  // The steps in the order they were asked, including "fallback" from the other engine, so one
  // list shows both the order and which engine ended up with the work.
  std::vector<std::string> calls;
  UINT items = 0;
  bool destination = false;
  std::wstring new_name;
};

// An IFileOperation that records; `aborted` is its GetAnyOperationsAborted answer, `perform` its
// PerformOperations answer, `refuse` names a step that answers E_NOTIMPL.
class recording_operation : public com_object<recording_operation, IFileOperation> {
 public:
  // The log is held by reference and must outlive the operation object; the other settings are the
  // object's own copies.
  recording_operation(engine_log& log, BOOL aborted, HRESULT perform, std::string refuse)
      : log_(log), aborted_(aborted), perform_(perform), refuse_(std::move(refuse)) {}
  void* find_interface(REFIID riid) { return riid == IID_IFileOperation ? static_cast<IFileOperation*>(this) : nullptr; }

  // The methods that just answer E_NOTIMPL write nothing to the log, so a call to one of them does
  // not show in the compared call lists.
  STDMETHODIMP Advise(IFileOperationProgressSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  // The value is stored before the step answers, so the log keeps the flags even when this step is
  // the refused one.
  STDMETHODIMP SetOperationFlags(DWORD flags) override {
    log_.flags = flags;
    return step("SetOperationFlags");
  }
  STDMETHODIMP SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
  STDMETHODIMP SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOwnerWindow(HWND owner) override {
    log_.owner = owner;
    return step("SetOwnerWindow");
  }
  STDMETHODIMP ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
  STDMETHODIMP ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
  // The single-item forms are refused, so an operation gets through this engine only by handing
  // over its items as one array.
  STDMETHODIMP RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  STDMETHODIMP RenameItems(IUnknown* items, LPCWSTR name) override {
    count(items);
    log_.new_name = name ? name : L"";
    return step("RenameItems");
  }
  STDMETHODIMP MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  STDMETHODIMP MoveItems(IUnknown* items, IShellItem* to) override {
    count(items);
    log_.destination = to != nullptr;
    return step("MoveItems");
  }
  STDMETHODIMP CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  STDMETHODIMP CopyItems(IUnknown* items, IShellItem* to) override {
    count(items);
    log_.destination = to != nullptr;
    return step("CopyItems");
  }
  STDMETHODIMP DeleteItem(IShellItem*, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteItems(IUnknown* items) override {
    count(items);
    return step("DeleteItems");
  }
  STDMETHODIMP NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  // Does not go through step(), so `refuse` cannot name it; its result is chosen by `perform`
  // alone. That keeps a failure of the run apart from a step refused before anything was done.
  STDMETHODIMP PerformOperations() override {
    log_.calls.push_back("PerformOperations");
    return perform_;
  }
  // The call itself succeeds and the cancel travels in the out value, which is how a run that
  // returned S_OK can still turn out to have been cancelled.
  STDMETHODIMP GetAnyOperationsAborted(BOOL* aborted) override {
    log_.calls.push_back("GetAnyOperationsAborted");
    *aborted = aborted_;
    return S_OK;
  }

 private:
  // Logs first and refuses afterwards, so a refused step still appears in the list, just before
  // what the caller did about it. The comparison is by text, and a name that matches no step
  // refuses nothing.
  HRESULT step(const char* name) {
    log_.calls.push_back(name);
    return refuse_ == name ? E_NOTIMPL : S_OK;
  }
  // Asks the object for IShellItemArray and logs its count. A null or any other kind of object
  // logs 0, so an expected count of 2 also proves that the items came as a shell item array.
  void count(IUnknown* items) {
    win::com_ptr<IShellItemArray> array;
    DWORD n = 0;
    if (items && SUCCEEDED(items->QueryInterface(IID_IShellItemArray, reinterpret_cast<void**>(array.GetAddressOf())))) {
      array->GetCount(&n);
    }
    log_.items = n;
  }
  engine_log& log_;
  BOOL aborted_;
  HRESULT perform_;
  std::string refuse_;
};

// Gives each test two scratch folders, a source and a target, with the target both as a PIDL and
// as a shell item because the functions under test take one or the other. A failed assertion in
// SetUp keeps the test body from running.
class FileOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_scratch_subdir(L"files");
    target_ = test_support::make_scratch_subdir(L"target");
    ASSERT_EQ(SHParseDisplayName(target_.c_str(), nullptr, target_pidl_.put(), 0, nullptr), S_OK);
    ASSERT_EQ(SHCreateItemFromIDList(target_pidl_.get(), IID_IShellItem, reinterpret_cast<void**>(target_item_.GetAddressOf())),
              S_OK);
  }
  // Makes files in the scratch folder and keeps their PIDLs.
  pidl_list files(std::initializer_list<const wchar_t*> names) {
    // The list holds bare pointers borrowed from owned_, which is not emptied during a test, so
    // lists from earlier calls stay usable beside later ones.
    pidl_list out;
    for (const wchar_t* n : names) {
      const std::wstring p = dir_ + L"\\" + n;
      // The file has to be on disk before its path is parsed, since SHParseDisplayName fails for a
      // path that does not exist.
      test_support::write_file(p, "data");
      owned_.emplace_back();
      SHParseDisplayName(p.c_str(), nullptr, owned_.back().put(), 0, nullptr);
      out.push_back(owned_.back().get());
    }
    return out;
  }
  // Builds an engine whose two halves write to the same log. set_name stays null, which means the
  // folder's own rename.
  file_engine recording(engine_log& log, BOOL aborted = FALSE, HRESULT perform = S_OK, std::string refuse = "") {
    file_engine e;
    // The log is captured by reference, the rest by value: those are parameters of this function
    // and are gone by the time the engine is used.
    e.make_operation = [&log, aborted, perform, refuse](IFileOperation** out) {
      *out = new recording_operation(log, aborted, perform, refuse);
      return S_OK;
    };
    // Answers 0, which is success for SHFileOperationW, and touches no file.
    e.run_fallback = [&log](SHFILEOPSTRUCTW&) {
      log.calls.push_back("fallback");
      return 0;
    };
    return e;
  }
  // Declared first on purpose of order: members are destroyed in reverse, so the shell item and
  // the PIDLs below are released while COM is still initialised.
  win::com_init com_;
  std::wstring dir_, target_;
  unique_pidl target_pidl_;
  win::com_ptr<IShellItem> target_item_;
  std::vector<unique_pidl> owned_;
};

TEST_F(FileOperations, TheEngineGetsOwnerFlagsAndItems) {
  // A made-up handle that is only recorded and compared here, so no window has to exist.
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  using calls = std::vector<std::string>;
  const calls performed = {"PerformOperations", "GetAnyOperationsAborted"};
  // Appends the two closing steps to a row's own ones: a copy expects SetOwnerWindow,
  // SetOperationFlags, CopyItems, PerformOperations, GetAnyOperationsAborted, in that order.
  auto with = [&](calls head) {
    head.insert(head.end(), performed.begin(), performed.end());
    return head;
  };
  struct row {
    const char* what;
    std::function<HRESULT(const file_engine&)> run;
    HWND owner;
    DWORD flags;
    calls expect;
  };
  pidl_list two = files({L"a.txt", L"b.txt"});
  // Flags are mostly written as numbers so that a changed constant in the header shows up here.
  // For the deletes, permanent or not is the 0x40 undo bit: silent to the bin is 0x414 | 0x40 =
  // 0x454, silent and permanent is 0x414, and the asking pair differs by the same bit, 0x4040
  // against 0x4000.
  std::vector<row> rows = {
      {"copy", [&](const file_engine& e) { return copy_or_move_items(owner, target_item_.Get(), two, false, e); }, owner, 0x40,
       with({"SetOwnerWindow", "SetOperationFlags", "CopyItems"})},
      {"move", [&](const file_engine& e) { return copy_or_move_items(owner, target_item_.Get(), two, true, e); }, owner, 0x40,
       with({"SetOwnerWindow", "SetOperationFlags", "MoveItems"})},
      {"move to a PIDL", [&](const file_engine& e) { return move_items_to_pidl(owner, target_pidl_.get(), two, e); }, owner,
       0x40, with({"SetOwnerWindow", "SetOperationFlags", "MoveItems"})},
      // The organiser's move: no window of its own, nothing asked or shown, a taken name numbered, nothing replaced.
      {"move quietly", [&](const file_engine& e) { return move_items_quietly(target_pidl_.get(), two, e); }, nullptr,
       FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION | FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI,
       with({"SetOwnerWindow", "SetOperationFlags", "MoveItems"})},
      // Its move onto another drive: the same, with the shell's progress shown.
      {"move with progress", [&](const file_engine& e) { return move_items_with_progress(target_pidl_.get(), two, nullptr, e); },
       nullptr, FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI,
       with({"SetOwnerWindow", "SetOperationFlags", "MoveItems"})},
      {"delete, silent, to the bin", [&](const file_engine& e) { return delete_items(owner, two, false, true, e); }, owner,
       0x454, with({"SetOwnerWindow", "SetOperationFlags", "DeleteItems"})},
      {"delete, silent, permanent", [&](const file_engine& e) { return delete_items(owner, two, true, true, e); }, owner,
       0x414, with({"SetOwnerWindow", "SetOperationFlags", "DeleteItems"})},
      {"delete, asking, to the bin", [&](const file_engine& e) { return delete_items(owner, two, false, false, e); }, owner,
       0x4040, with({"SetOwnerWindow", "SetOperationFlags", "DeleteItems"})},
      {"delete, asking, permanent", [&](const file_engine& e) { return delete_items(owner, two, true, false, e); }, owner,
       0x4000, with({"SetOwnerWindow", "SetOperationFlags", "DeleteItems"})},
      {"rename", [&](const file_engine& e) { return rename_items(two, L"new.txt", e); }, nullptr, 0x48,
       with({"SetOwnerWindow", "SetOperationFlags", "RenameItems"})},
  };
  for (const row& r : rows) {
    // A fresh log for each row, because the calls are appended and the whole list is compared.
    engine_log log;
    EXPECT_EQ(r.run(recording(log)), S_OK) << r.what;
    EXPECT_EQ(log.owner, r.owner) << r.what;
    EXPECT_EQ(log.flags, r.flags) << r.what;
    EXPECT_EQ(log.calls, r.expect) << r.what;
    EXPECT_EQ(log.items, 2u) << r.what;
  }
  engine_log renamed;
  rename_items(two, L"new.txt", recording(renamed));
  EXPECT_EQ(renamed.new_name, L"new.txt");

  // A cancelled or partly skipped operation is no success; a failed one keeps its result.
  engine_log aborted;
  // The run itself answers S_OK here; the cancel is known solely from GetAnyOperationsAborted.
  EXPECT_EQ(delete_items(owner, two, false, true, recording(aborted, TRUE)), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  engine_log failed;
  EXPECT_EQ(delete_items(owner, two, false, true, recording(failed, FALSE, E_ACCESSDENIED)), E_ACCESSDENIED);
  // After a failed run the aborted state is not asked for, so the run's own HRESULT is what the
  // caller gets.
  EXPECT_EQ(failed.calls.back(), "PerformOperations");

  // A step that is not implemented, before anything was done, hands the operation to the other engine.
  for (const char* step : {"SetOwnerWindow", "SetOperationFlags", "DeleteItems"}) {
    engine_log log;
    // Refuses one step at a time, from the first to the last before the run. In each case the
    // final entry must be the fallback, so PerformOperations was not the last word.
    delete_items(owner, two, true, true, recording(log, FALSE, S_OK, step));
    EXPECT_EQ(log.calls.back(), "fallback") << step;
  }
  // An empty list is an invalid argument, not a success with nothing to do. Reusing the `failed`
  // log is harmless, as its entries are not read again.
  EXPECT_EQ(delete_items(owner, {}, true, true, recording(failed)), E_INVALIDARG);
}

TEST_F(FileOperations, TheOtherEngineReportsCancelsAndFailures) {
  pidl_list one = files({L"c.txt"});
  // `code` is what SHFileOperationW returns and `aborted` is what it leaves in the structure. A
  // cancel may come with code 0, so both have to be looked at. Other codes are wrapped as Win32
  // errors, even the shell's own: 0x7C becomes 0x8007007C.
  struct row {
    const char* what;
    int code;
    BOOL aborted;
    HRESULT expect;
  } rows[] = {
      {"done", 0, FALSE, S_OK},
      {"user cancelled", 0, TRUE, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
      {"failed", ERROR_ACCESS_DENIED, FALSE, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"shell's own error code", 0x7C, FALSE, HRESULT_FROM_WIN32(0x7C)},
  };
  for (const row& r : rows) {
    file_engine e;
    // Fails without making an object, as when the class is not registered, which sends the delete
    // straight to the fallback.
    e.make_operation = [](IFileOperation**) { return REGDB_E_CLASSNOTREG; };
    DWORD flags = 0;
    UINT func = 0;
    // Copies the fields out during the call and sets the aborted flag in the caller's structure,
    // the way the real function reports it.
    e.run_fallback = [&](SHFILEOPSTRUCTW& op) {
      flags = op.fFlags;
      func = op.wFunc;
      op.fAnyOperationsAborted = r.aborted;
      return r.code;
    };
    EXPECT_EQ(delete_items(nullptr, one, false, true, e), r.expect) << r.what;
    // The same 0x454 that the engine gets for a silent delete to the bin: both roads must use
    // equal flags.
    EXPECT_EQ(flags, 0x454u) << r.what;
    EXPECT_EQ(func, static_cast<UINT>(FO_DELETE)) << r.what;
  }
  // An item without a file-system path keeps the engine's failure.
  unique_pidl computer;
  ASSERT_EQ(SHParseDisplayName(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", nullptr, computer.put(), 0, nullptr), S_OK);
  file_engine none;
  none.make_operation = [](IFileOperation**) { return REGDB_E_CLASSNOTREG; };
  // Would report success if it were used, so the engine's error in the result shows that the
  // fallback's answer did not count.
  none.run_fallback = [](SHFILEOPSTRUCTW&) { return 0; };
  // One item has a path and the other has none. A single item without a path is enough to hold
  // back the whole list, rather than deleting just the part that has paths.
  EXPECT_EQ(delete_items(nullptr, {one[0], computer.get()}, true, true, none), REGDB_E_CLASSNOTREG);
}

TEST_F(FileOperations, UnderWineTheShellsOperationsHappenThroughTheOtherEngine) {
  // Copy, then a copy into the files' own folder, then a move.
  pidl_list two = files({L"report.txt", L"notes.txt"});
  // No engine is passed in this test, so the default one does the work on real files.
  ASSERT_EQ(copy_or_move_items(nullptr, target_item_.Get(), two, false), S_OK);
  EXPECT_TRUE(exists(target_ + L"\\report.txt"));
  EXPECT_TRUE(exists(target_ + L"\\notes.txt"));
  EXPECT_TRUE(exists(dir_ + L"\\report.txt"));
  unique_pidl own;
  ASSERT_EQ(SHParseDisplayName(dir_.c_str(), nullptr, own.put(), 0, nullptr), S_OK);
  win::com_ptr<IShellItem> own_item;
  ASSERT_EQ(SHCreateItemFromIDList(own.get(), IID_IShellItem, reinterpret_cast<void**>(own_item.GetAddressOf())), S_OK);
  // The destination is the folder the file is already in, so its own name is taken and the copy
  // must be numbered: "report.txt" gives "report (2).txt", with the number before the extension.
  ASSERT_EQ(copy_or_move_items(nullptr, own_item.Get(), {two[0]}, false), S_OK);
  EXPECT_TRUE(exists(dir_ + L"\\report (2).txt"));
  pidl_list moving = files({L"move.txt"});
  ASSERT_EQ(move_items_to_pidl(nullptr, target_pidl_.get(), moving), S_OK);
  EXPECT_TRUE(exists(target_ + L"\\move.txt"));
  EXPECT_FALSE(exists(dir_ + L"\\move.txt"));

  // Rename onto a taken name: the numbered name, as the engine gives it.
  pidl_list old = files({L"old.txt"});
  // "notes.txt" is still in the source folder because it was copied above, not moved; that is what
  // makes the name taken.
  ASSERT_EQ(rename_items(old, L"notes.txt"), S_OK);
  EXPECT_TRUE(exists(dir_ + L"\\notes (2).txt"));
  EXPECT_FALSE(exists(dir_ + L"\\old.txt"));
  // Its own name in other letters is no conflict: never a numbered name (Wine's operation refuses the change
  // of case itself, and says so).
  pidl_list free_name = files({L"free.txt"});
  const HRESULT cased = rename_items(free_name, L"Free.TXT");
  EXPECT_TRUE(cased == S_OK || cased == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
  // Holds whether or not the letters were changed, since the lookup ignores case; it proves that
  // the file was not lost.
  EXPECT_TRUE(exists(dir_ + L"\\free.txt"));
  EXPECT_FALSE(exists(dir_ + L"\\Free (2).TXT"));

  // Delete for good, and into the recycle bin, which Wine keeps in the XDG trash of this build's Wine state.
  pidl_list gone = files({L"gone.txt"});
  ASSERT_EQ(delete_items(nullptr, gone, true, true), S_OK);
  EXPECT_FALSE(exists(dir_ + L"\\gone.txt"));
  wchar_t xdg[MAX_PATH] = {};
  // The call returns 0 when the variable is not set, and the trash path below could not be built
  // without it.
  ASSERT_GT(GetEnvironmentVariableW(L"XDG_DATA_HOME", xdg, MAX_PATH), 0u) << "tools/wine/wine-env.sh sets it";
  // Wine maps drive Z: to the Unix root, so a Unix path becomes a Windows one by a prefix and
  // turned slashes: "/tmp/data" gives "Z:\tmp\data\Trash\files\".
  std::wstring trash = std::wstring(L"Z:") + xdg + L"/Trash/files/";
  for (auto& c : trash) if (c == L'/') c = L'\\';
  // The process id keeps a file that another run left in the trash from being taken for this one.
  const std::wstring name = L"binned-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  pidl_list binned = files({name.c_str()});
  ASSERT_EQ(delete_items(nullptr, binned, false, true), S_OK);
  EXPECT_FALSE(exists(dir_ + L"\\" + name));
  EXPECT_TRUE(exists(trash + name)) << std::string(trash.begin(), trash.end());
  // The trash lies outside the test's scratch folders, so the file is removed here by hand.
  DeleteFileW((trash + name).c_str());
}

TEST_F(FileOperations, ARenameTakesOnlyAPlainFileNameAndNeverLeavesTheFolder) {
  pidl_list one = files({L"stay.txt"});
  const std::wstring sub = dir_ + L"\\sub";
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  // The folder above the scratch folder, where "..\escaped.txt" would land if it were followed.
  const std::wstring parent = dir_.substr(0, dir_.find_last_of(L'\\'));
  // One name for each way to be refused: empty, a step upwards, both kinds of separator, a drive
  // prefix, dots alone, a reserved character, a control character, and 256 characters, which is
  // too long.
  const std::wstring bad[] = {L"", L"..\\escaped.txt", L"sub\\in.txt", L"sub/in.txt", L"C:in.txt", L"..", L"...",
                              L"a?b.txt", L"tab\tname.txt", std::wstring(256, L'n')};
  for (const std::wstring& name : bad) {
    const std::string what(name.begin(), name.end());
    engine_log log;
    // Tried first with the recording engine, whose empty log shows that the name is checked before
    // any step, and then with the default engine, where the file on disk must stay as it was.
    EXPECT_EQ(rename_items(one, name, recording(log)), E_INVALIDARG) << what;
    EXPECT_TRUE(log.calls.empty()) << what << ": nothing asked of the engine";
    EXPECT_EQ(rename_items(one, name), E_INVALIDARG) << what;
    EXPECT_TRUE(exists(dir_ + L"\\stay.txt")) << what;
  }
  EXPECT_FALSE(exists(parent + L"\\escaped.txt"));
  EXPECT_FALSE(exists(sub + L"\\in.txt"));
}

TEST_F(FileOperations, ARenameOfOneItemGoesThroughItsFolderAndNeverNumbersATakenName) {
  // The folder's own rename (Wine's renames the file itself).
  pidl_list one = files({L"one.txt", L"taken.txt"});
  // Asks just for a failure and not for a certain code, because the refusal comes from the
  // folder's own rename.
  EXPECT_FALSE(SUCCEEDED(rename_item(nullptr, one[0], L"taken.txt")));
  EXPECT_TRUE(exists(dir_ + L"\\one.txt"));
  EXPECT_FALSE(exists(dir_ + L"\\taken (2).txt"));
  EXPECT_EQ(rename_item(nullptr, one[0], L"..\\up.txt"), E_INVALIDARG);
  // Comes after the refused renames because the PIDL still names "one.txt"; once this succeeds it
  // points at a file that is gone and is not used again.
  ASSERT_EQ(rename_item(nullptr, one[0], L"renamed.txt"), S_OK);
  EXPECT_TRUE(exists(dir_ + L"\\renamed.txt"));
  EXPECT_FALSE(exists(dir_ + L"\\one.txt"));

  // A folder that cannot rename: the other engine, only onto a free name, never numbering.
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  pidl_list two = files({L"two.txt"});
  // `ran` tells whether SHFileOperationW may be reached. "TAKEN.TXT" counts as taken because names
  // are compared without case, while "Two.txt" finds just the item itself, "two.txt", and so is
  // free to use.
  struct row {
    const wchar_t* name;
    HRESULT expect;
    bool ran;
  } rows[] = {{L"taken.txt", HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), false},
              {L"TAKEN.TXT", HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), false},
              {L"Two.txt", S_OK, true},  // its own name in other letters
              {L"free.txt", S_OK, true}};
  for (const row& r : rows) {
    file_engine e;
    int asked = 0;
    // E_NOTIMPL is the answer that opens the way to the other engine; the counter shows that the
    // folder was asked first, and once.
    e.set_name = [&](IShellFolder*, HWND, LPCITEMIDLIST, const wchar_t*) {
      ++asked;
      return E_NOTIMPL;
    };
    // Zeroed so that a fallback that did not run leaves wFunc at 0, which differs from FO_RENAME.
    SHFILEOPSTRUCTW seen{};
    std::wstring to;
    e.run_fallback = [&](SHFILEOPSTRUCTW& op) {
      seen = op;
      // The target is copied as text during the call, since the buffer behind pTo need not live
      // after it. Nothing is renamed on disk, so "two.txt" is still there for the next row.
      to = op.pTo;
      return 0;
    };
    const std::string what(r.name, r.name + wcslen(r.name));
    EXPECT_EQ(rename_item(owner, two[0], r.name, e), r.expect) << what;
    EXPECT_EQ(asked, 1) << what;
    EXPECT_EQ(seen.wFunc == FO_RENAME, r.ran) << what;
    if (!r.ran) continue;
    EXPECT_EQ(to, dir_ + L"\\" + r.name) << what;
    EXPECT_EQ(seen.hwnd, owner) << what;
    // Without this flag the shell cannot hand out a numbered name even if the wanted one is taken
    // between the check and the rename.
    EXPECT_EQ(seen.fFlags & FOF_RENAMEONCOLLISION, 0) << what;
  }
}

TEST_F(FileOperations, CutAndCopyPutTheFilesAndTheirEffectOnTheClipboard) {
  // The fixture's COM initialisation is not enough for the clipboard calls, which need OLE on the
  // thread. Being declared first, it is also undone last, after the data objects are released.
  win::ole_init ole;
  ASSERT_TRUE(ole.ok());
  test_support::clipboard_lock lock;
  ASSERT_TRUE(lock.held());
  pidl_list two = files({L"cut1.txt", L"cut2.txt"});
  struct row {
    const char* what;
    bool cut;
    bool held;  // another program holds the clipboard open until this thread answered it
    DWORD effect;
    // A mask picks by the stored effect: a cut stores 2 and a copy stores 1 | 4 = 5, so mask 2
    // (move) finds the names after a cut and none after a copy, and mask 1 (copy) the reverse.
    // Mask 0 finds them both times.
    std::vector<std::pair<DWORD, size_t>> masks;  // mask -> names read back
  } rows[] = {
      {"cut", true, true, DROPEFFECT_MOVE, {{0, 2}, {DROPEFFECT_MOVE, 2}, {DROPEFFECT_COPY, 0}}},
      {"copy", false, false, DROPEFFECT_COPY | DROPEFFECT_LINK, {{0, 2}, {DROPEFFECT_MOVE, 0}, {DROPEFFECT_COPY, 2}}},
  };
  for (const row& r : rows) {
    // Optional, so that just the row that needs a busy clipboard starts a holder.
    std::optional<test_support::clipboard_holder> holder;
    if (r.held) {
      holder.emplace(true);
      ASSERT_TRUE(holder->wait_held()) << r.what;
    }
    win::com_ptr<IDataObject> data;
    ASSERT_EQ(r.cut ? cut_to_clipboard(two, data.GetAddressOf()) : copy_to_clipboard(two, data.GetAddressOf()), S_OK);
    if (holder) EXPECT_TRUE(holder->answered()) << r.what;
    // The holder is gone before the clipboard is read back, so it cannot get in the way of the
    // checks below.
    holder.reset();
    ASSERT_TRUE(data);
    // The object handed to the caller must be the very one the clipboard holds; that is what lets
    // a caller find out later whether its cut or copy is still current.
    EXPECT_EQ(OleIsCurrentClipboard(data.Get()), S_OK);
    // The raw clipboard, as another program sees it.
    std::vector<BYTE> effect, list;
    // Repeats until the clipboard opens and the file list can be read. Both blocks are copied into
    // vectors before CloseClipboard, because the handles belong to the clipboard and may not be
    // used after it is closed.
    ASSERT_TRUE(test_support::pump_until([&] {
      if (!OpenClipboard(nullptr)) return false;
      effect = copy_global(GetClipboardData(preferred_drop_effect_format()));
      list = copy_global(GetClipboardData(CF_HDROP));
      CloseClipboard();
      std::vector<std::wstring> seen;
      return read_hdrop(list.data(), list.size(), seen);
    })) << r.what;
    DWORD stored = 0;
    ASSERT_TRUE(read_block_dword(effect.data(), effect.size(), stored)) << r.what;
    EXPECT_EQ(stored, r.effect) << r.what;
    std::vector<std::wstring> names;
    ASSERT_TRUE(read_hdrop(list.data(), list.size(), names)) << r.what;
    ASSERT_EQ(names.size(), 2u) << r.what;
    // Compares without case, as the shell may give the path in other letters, and looks at the
    // second name to show that the order is kept.
    EXPECT_EQ(lstrcmpiW(names[1].c_str(), (dir_ + L"\\cut2.txt").c_str()), 0) << r.what;
    for (const auto& [mask, count] : r.masks) {
      std::vector<std::wstring> got;
      EXPECT_TRUE(test_support::pump_until([&] {
        // Emptied on every try, so names from an attempt that failed are not counted twice.
        got.clear();
        return read_clipboard_files(got, mask);
      })) << r.what;
      // The read must succeed even where 0 names are expected: a mask that matches nothing gives
      // an empty list, not a failure.
      EXPECT_EQ(got.size(), count) << r.what << " mask " << mask;
    }
  }
  // Empties the clipboard and drops its reference to the last data object while OLE is still
  // initialised.
  OleSetClipboard(nullptr);
}

}  // namespace
