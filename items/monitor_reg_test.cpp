// The registry watcher on the real registry (this test process's private HKEY_CURRENT_USER).
#include "items/monitor_reg.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/pump.h"
#include "win/registry.h"

using test_support::pump_for;
using test_support::pump_until;

namespace {

// A report: the operation (the filter it stands for) and the key index.
using report = std::pair<DWORD, int>;

class recorder : public Imonitor_reg_event {
 public:
  void subkeys_changed(int index) override { got.push_back({REG_NOTIFY_CHANGE_NAME, index}); }
  void attributes_changed(int index) override { got.push_back({REG_NOTIFY_CHANGE_ATTRIBUTES, index}); }
  void value_changed(int index) override { got.push_back({REG_NOTIFY_CHANGE_LAST_SET, index}); }
  void security_changed(int index) override { got.push_back({REG_NOTIFY_CHANGE_SECURITY, index}); }
  std::vector<report> got;
};

const std::wstring kBase = L"Software\\MonitorRegTest";

std::wstring key_path(const std::wstring& name) { return kBase + L"\\" + name; }

int thread_count() {
  int count = 0;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

void make_key(const std::wstring& name) {
  win::reg_key k;
  ASSERT_TRUE(k.create(HKEY_CURRENT_USER, key_path(name)));
}

void set_value(const std::wstring& name, DWORD value) {
  win::reg_key k;
  ASSERT_TRUE(k.open(HKEY_CURRENT_USER, key_path(name)));
  ASSERT_TRUE(k.set_dword(L"v", value));
}

// The watcher with a sentinel key watched last: a change of the sentinel is reported after anything a change
// made before it could have caused, so "nothing else" is seen without waiting for a fixed time.
class MonitorReg : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()); }
  void TearDown() override {
    watcher_.stop();
    RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
  }
  int watch(const std::wstring& name, bool subtree, DWORD filter) {
    make_key(name);
    return watcher_.add_key(subtree, filter, HKEY_CURRENT_USER, key_path(name).c_str());
  }
  void add_sentinel() {
    sentinel_ = watch(L"sentinel", false, REG_NOTIFY_CHANGE_LAST_SET);
    ASSERT_GE(sentinel_, 0);
  }
  // What was reported up to the sentinel's change made now (the sentinel's own report left out).
  std::vector<report> reports_until_sentinel() {
    const report mark{REG_NOTIFY_CHANGE_LAST_SET, sentinel_};
    set_value(L"sentinel", ++sentinel_count_);
    EXPECT_TRUE(pump_until([&] {
      for (const report& r : rec_.got) {
        if (r == mark) return true;
      }
      return false;
    }));
    std::vector<report> out;
    for (const report& r : rec_.got) {
      if (r != mark) out.push_back(r);
    }
    rec_.got.clear();
    return out;
  }

  recorder rec_;
  monitor_reg watcher_;
  int sentinel_ = -1;
  DWORD sentinel_count_ = 0;
};

TEST_F(MonitorReg, ReportsEachKeyByItsFilterAndIndex) {
  struct row {
    const wchar_t* name;
    bool subtree;
    DWORD filter;
    void (*change)(const std::wstring& key);
    bool reported;
    DWORD slot;  // the operation that reports it
  } rows[] = {
      {L"last_set", false, REG_NOTIFY_CHANGE_LAST_SET, [](const std::wstring& k) { set_value(k, 1); }, true,
       REG_NOTIFY_CHANGE_LAST_SET},
      {L"name_new_sub", false, REG_NOTIFY_CHANGE_NAME, [](const std::wstring& k) { make_key(k + L"\\child"); }, true,
       REG_NOTIFY_CHANGE_NAME},
      {L"name_value", false, REG_NOTIFY_CHANGE_NAME, [](const std::wstring& k) { set_value(k, 1); }, false, 0},
      {L"tree_grandchild", true, REG_NOTIFY_CHANGE_NAME,
       [](const std::wstring& k) { make_key(k + L"\\child\\grandchild"); }, true, REG_NOTIFY_CHANGE_NAME},
      {L"combined_5", false, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
       [](const std::wstring& k) { set_value(k, 1); }, false, 0},
  };
  make_key(L"tree_grandchild\\child");
  std::vector<int> index;
  for (const row& r : rows) {
    index.push_back(watch(r.name, r.subtree, r.filter));
    ASSERT_EQ(index.back(), static_cast<int>(index.size()) - 1) << r.name;
  }
  add_sentinel();
  ASSERT_TRUE(watcher_.start(&rec_));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row& r = rows[i];
    r.change(r.name);
    std::vector<report> expect;
    if (r.reported) expect.push_back({r.slot, index[i]});
    EXPECT_EQ(reports_until_sentinel(), expect) << r.name;
  }

  // A key added while the worker waits is watched from then on.
  ASSERT_TRUE(pump_until([&] { return watcher_.worker_turns() > 0; }));
  const int late = watch(L"late", false, REG_NOTIFY_CHANGE_LAST_SET);
  ASSERT_EQ(late, static_cast<int>(std::size(rows)) + 1);
  // Its report is waited for first: the worker serves the lowest index first, so when it finds the late key's
  // change and the sentinel's waiting together (a busy machine), the sentinel's comes first.
  set_value(L"late", 7);
  const report late_report{REG_NOTIFY_CHANGE_LAST_SET, late};
  EXPECT_TRUE(pump_until([&] { return std::find(rec_.got.begin(), rec_.got.end(), late_report) != rec_.got.end(); }));
  std::vector<report> expect{late_report};
  EXPECT_EQ(reports_until_sentinel(), expect);
}

TEST_F(MonitorReg, RefusesWhatItCannotWatch) {
  make_key(L"present");
  EXPECT_EQ(watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_CONFIG, L"System"), -1);
  EXPECT_EQ(watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, nullptr), -1);
  EXPECT_EQ(watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, key_path(L"missing").c_str()), -1);
  EXPECT_EQ(watcher_.key_count(), 0);
  EXPECT_FALSE(watcher_.start(nullptr));

  // 63 keys fit one wait with the wake event; the 64th is refused and the first 63 keep working.
  for (int i = 0; i < monitor_reg::kMaxKeys - 1; ++i) {
    ASSERT_EQ(watch(L"k" + std::to_wstring(i), false, REG_NOTIFY_CHANGE_LAST_SET), i);
  }
  add_sentinel();
  ASSERT_EQ(sentinel_, monitor_reg::kMaxKeys - 1);
  EXPECT_EQ(watch(L"one_too_many", false, REG_NOTIFY_CHANGE_LAST_SET), -1);
  ASSERT_TRUE(watcher_.start(&rec_));
  set_value(L"k0", 1);
  set_value(L"k61", 1);
  std::vector<report> expect{{REG_NOTIFY_CHANGE_LAST_SET, 0}, {REG_NOTIFY_CHANGE_LAST_SET, 61}};
  EXPECT_EQ(reports_until_sentinel(), expect);
}

TEST_F(MonitorReg, AKeyDeletedUnderTheWatcherIsReportedOnceAndLeavesTheWait) {
  const int doomed = watch(L"doomed", true, REG_NOTIFY_CHANGE_NAME);
  make_key(L"doomed\\sub");
  add_sentinel();
  ASSERT_TRUE(watcher_.start(&rec_));
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key_path(L"doomed").c_str()), ERROR_SUCCESS);
  ASSERT_TRUE(pump_until([&] { return !rec_.got.empty(); }));
  // Deleting the tree is two changes (its sub-key, then the key itself): reported once, or twice when the worker
  // armed the key again between them; never more.
  const std::vector<report> got = reports_until_sentinel();
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 2u);
  for (const report& r : got) EXPECT_EQ(r, (report{REG_NOTIFY_CHANGE_NAME, doomed}));

  // The worker no longer turns for the dead key: one more sentinel change costs a wake-up or two, not thousands.
  const std::uint64_t turns = watcher_.worker_turns();
  EXPECT_TRUE(reports_until_sentinel().empty());
  EXPECT_LE(watcher_.worker_turns(), turns + 3);
}

TEST_F(MonitorReg, StopEndsTheReportsAndTheWorkerClosesEveryKey) {
  watch(L"a", false, REG_NOTIFY_CHANGE_LAST_SET);
  add_sentinel();
  ASSERT_TRUE(watcher_.start(&rec_));
  set_value(L"a", 1);
  EXPECT_EQ(reports_until_sentinel().size(), 1u);

  ASSERT_TRUE(watcher_.stop());
  set_value(L"a", 2);
  set_value(L"sentinel", 99);
  pump_for(300);
  EXPECT_TRUE(rec_.got.empty());
  ASSERT_TRUE(pump_until([&] { return watcher_.closed(); }));
  EXPECT_EQ(watcher_.key_count(), 0);
  EXPECT_FALSE(watcher_.start(&rec_));
  EXPECT_EQ(watcher_.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, key_path(L"a").c_str()), -1);
}

TEST_F(MonitorReg, WatchersShareOneWaitingThreadAndOneStoppingLeavesTheOthersReporting) {
  const int threads_before = thread_count();
  const int mine = watch(L"mine", false, REG_NOTIFY_CHANGE_LAST_SET);
  add_sentinel();
  ASSERT_TRUE(watcher_.start(&rec_));

  recorder other_rec;
  auto other = std::make_unique<monitor_reg>();
  make_key(L"other");
  const int theirs = other->add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, key_path(L"other").c_str());
  ASSERT_EQ(theirs, 0);
  ASSERT_TRUE(other->start(&other_rec));
  set_value(L"other", 1);
  set_value(L"mine", 1);
  const report other_report{REG_NOTIFY_CHANGE_LAST_SET, theirs};
  EXPECT_TRUE(pump_until([&] { return !other_rec.got.empty(); }));
  EXPECT_EQ(reports_until_sentinel(), (std::vector<report>{{REG_NOTIFY_CHANGE_LAST_SET, mine}}));
  EXPECT_EQ(other_rec.got, std::vector<report>{other_report});
  // Both watchers' keys are waited on by one thread.
  EXPECT_EQ(thread_count(), threads_before + 1);

  // The other watcher stops while the thread waits on its key: its key is closed at once, this one's still
  // reported.
  other->stop();
  EXPECT_TRUE(other->closed());
  other_rec.got.clear();
  set_value(L"other", 2);
  set_value(L"mine", 2);
  EXPECT_EQ(reports_until_sentinel(), (std::vector<report>{{REG_NOTIFY_CHANGE_LAST_SET, mine}}));
  EXPECT_TRUE(other_rec.got.empty());
  other.reset();

  // More keys than one wait holds, across watchers: a second thread waits on the rest, and each is reported.
  monitor_reg full;
  recorder full_rec;
  auto name = [](int i) { return L"f" + std::to_wstring(i); };
  for (int i = 0; i < monitor_reg::kMaxKeys; ++i) {
    make_key(name(i));
    ASSERT_EQ(full.add_key(false, REG_NOTIFY_CHANGE_LAST_SET, HKEY_CURRENT_USER, key_path(name(i)).c_str()), i);
  }
  ASSERT_TRUE(full.start(&full_rec));
  for (int i : {0, monitor_reg::kMaxKeys - 1}) {
    set_value(name(i), 1);
    const report expect{REG_NOTIFY_CHANGE_LAST_SET, i};
    const auto& got = full_rec.got;
    EXPECT_TRUE(pump_until([&] { return std::find(got.begin(), got.end(), expect) != got.end(); })) << i;
  }
  set_value(L"mine", 3);
  EXPECT_EQ(reports_until_sentinel(), (std::vector<report>{{REG_NOTIFY_CHANGE_LAST_SET, mine}}));
}

}  // namespace
