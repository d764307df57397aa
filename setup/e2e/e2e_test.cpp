// The shipped installer.exe and the remover, end to end, in a Wine prefix of their own (run-e2e.sh): a first
// installation, an installation over a running copy, and removals from the temporary copy of the remover, with a
// held file, from a folder named by -i and from a folder of the user's that has the product's name. The remover that runs here is the x64 test build of the shipped x86
// remover (these machines run no 32-bit programs); it takes the place of the installed remover.exe.
//
// The test process is not isolated like the unit tests: the programs it starts use the prefix's real user, and so
// does it.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/app_paths.h"
#include "frame/json_doc.h"
#include "frame/text_util.h"
#include "items/app_data.h"
#include "items/category_data.h"
#include "resources/version.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/setup_status.h"
#include "setup/registration.h"
#include "setup/running_copies.h"
#include "setup/shortcuts.h"
#include "tools/standin_shell/standin_client.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/registry.h"

namespace {

// The build passes paths of the build machine; under Wine they lie on drive Z:.
std::wstring build_path(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

const std::wstring k_installer = build_path(E2E_INSTALLER);
const std::wstring k_damaged_installer = build_path(E2E_DAMAGED_INSTALLER);
const std::wstring k_remover_x64 = build_path(E2E_REMOVER_X64);
const std::wstring k_helper = build_path(E2E_HELPER);
const std::wstring k_url_log = build_path(E2E_URL_LOG);

constexpr DWORD k_run_timeout_ms = 180000;

std::wstring folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring install_dir() { return setup::join_path(folder(CSIDL_APPDATA), L"Tessarine"); }
std::wstring main_exe(const std::wstring& dir) { return setup::join_path(dir, setup::k_main_exe_x64); }
std::wstring temp_remover() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  return setup::long_full_path(setup::join_path(temp, L"remover.exe"));
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = setup::long_full_path(a), y = setup::long_full_path(b);
  return ::CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool wait_until(const std::function<bool()>& done, DWORD timeout_ms) {
  for (const DWORD start = ::GetTickCount();; ::Sleep(100)) {
    if (done()) return true;
    if (::GetTickCount() - start > timeout_ms) return false;
  }
}

// A started program.
struct started {
  win::unique_handle process;
  DWORD id = 0;
  DWORD wait(DWORD ms = k_run_timeout_ms) const {
    DWORD code = STILL_ACTIVE;
    if (process && ::WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.get(), &code);
    return code;
  }
  bool alive() const { return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }
};

started start(const std::wstring& command_line) {
  started s;
  std::wstring line = command_line;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    s.process.reset(pi.hProcess);
    s.id = pi.dwProcessId;
  }
  return s;
}

DWORD run(const std::wstring& command_line) { return start(command_line).wait(); }

std::wstring installer(const std::wstring& arguments) { return L"\"" + k_installer + L"\" " + arguments; }

std::wstring read_string(const std::wstring& key, const wchar_t* name) {
  win::reg_key k;
  std::wstring value;
  if (!k.open(HKEY_CURRENT_USER, key, KEY_READ) || !k.query_string(name, value)) return L"<missing>";
  return value;
}

DWORD read_dword(const std::wstring& key, const wchar_t* name) {
  win::reg_key k;
  DWORD value = 0xFFFFFFFF;
  if (k.open(HKEY_CURRENT_USER, key, KEY_READ)) k.query_dword(name, value);
  return value;
}

bool key_exists(const std::wstring& key) {
  win::reg_key k;
  return k.open(HKEY_CURRENT_USER, key, KEY_READ);
}

bool value_exists(const std::wstring& key, const wchar_t* name) {
  win::reg_key k;
  return k.open(HKEY_CURRENT_USER, key, KEY_READ) && k.has_value(name);
}

std::string read_file(const std::wstring& path) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  bytes.resize(got);
  return bytes;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string read_whole_file(const std::wstring& path) {
  win::unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size)) return {};
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return {};
  bytes.resize(got);
  return bytes;
}

// No name an installation writes while it runs stays in the folder or its licences.
bool no_leftovers(const std::wstring& dir) {
  for (const std::wstring& folder : {dir, dir + L"\\licenses"}) {
    WIN32_FIND_DATAW found{};
    win::unique_find find(::FindFirstFileW((folder + L"\\*.setup-*").c_str(), &found));
    if (find) {
      ADD_FAILURE() << "left in the folder: " << testing::PrintToString(std::wstring(found.cFileName));
      return false;
    }
  }
  return true;
}

bool recorded(const char* source) {
  return read_file(k_url_log).find(std::string("utm_source=") + source) != std::string::npos;
}

// The process of each main program's message window ("_cls_msg_").
std::vector<DWORD> program_processes() {
  std::vector<DWORD> ids;
  for (HWND w = ::FindWindowExW(nullptr, nullptr, L"_cls_msg_", nullptr); w;
       w = ::FindWindowExW(nullptr, w, L"_cls_msg_", nullptr)) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(w, &id);
    ids.push_back(id);
  }
  return ids;
}

std::wstring image_of(DWORD id) {
  win::unique_handle p(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!p || !::QueryFullProcessImageNameW(p.get(), 0, path, &size)) return {};
  return path;
}

// The main program running from `dir` (its message window's process has that image); 0 when none.
DWORD program_in(const std::wstring& dir) {
  for (DWORD id : program_processes())
    if (same_path(image_of(id), main_exe(dir))) return id;
  return 0;
}

// The first process whose image is `path`; 0 when none.
DWORD process_with_image(const std::wstring& path) {
  win::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &e); more; more = ::Process32NextW(snapshot.get(), &e)) {
    const std::wstring image = image_of(e.th32ProcessID);
    if (!image.empty() && same_path(image, path)) return e.th32ProcessID;
  }
  return 0;
}

// Every process whose image is `path` (a copy of the program without a window too).
void end_processes_of(const std::wstring& path) {
  for (DWORD id = process_with_image(path); id; id = process_with_image(path)) {
    win::unique_handle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!p || !::TerminateProcess(p.get(), 99) || ::WaitForSingleObject(p.get(), 10000) != WAIT_OBJECT_0) return;
  }
}

void end_programs() {
  for (DWORD id : program_processes()) {
    win::unique_handle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!p) continue;
    ::TerminateProcess(p.get(), 99);
    ::WaitForSingleObject(p.get(), 10000);
  }
}

bool remove_tree(const std::wstring& path) {
  std::wstring from = path;
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&op);
  return !setup::path_exists(path);
}

setup::product_links links() { return setup::links_in(folder(CSIDL_PROGRAMS), folder(CSIDL_DESKTOPDIRECTORY)); }

// The removal as a user starts it: the Uninstall entry's command with -msilent. The installed x86 remover is
// replaced by its x64 test build first. Gives the exit code of the copy in the temporary folder.
DWORD remove_product(DWORD* first_code = nullptr) {
  const std::wstring dir = read_string(frame::k_app_paths_key, L"Path");
  if (!::CopyFileW(k_remover_x64.c_str(), setup::remover_path(dir).c_str(), FALSE)) {
    ADD_FAILURE() << "the test remover could not replace " << testing::PrintToString(setup::remover_path(dir));
    return STILL_ACTIVE;
  }
  const std::wstring command = read_string(setup::k_uninstall_key, L"UninstallString");
  EXPECT_EQ(command, setup::quoted(setup::remover_path(dir)));
  started first = start(command + L" -msilent");
  EXPECT_TRUE(first.process) << "the Uninstall entry's command does not start";
  // The copy lives for as long as the removal takes: look for it while the first process hands over.
  DWORD copy_id = 0;
  win::unique_handle copy;
  wait_until(
      [&] {
        copy_id = process_with_image(temp_remover());
        return copy_id != 0 || !first.alive();
      },
      k_run_timeout_ms);
  if (!copy_id) wait_until([&] { return (copy_id = process_with_image(temp_remover())) != 0; }, 2000);
  if (copy_id) copy.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copy_id));
  const DWORD first_exit = first.wait();
  if (first_code) *first_code = first_exit;
  if (!copy) {
    ADD_FAILURE() << "no copy of the remover ran from " << testing::PrintToString(temp_remover());
    return STILL_ACTIVE;
  }
  DWORD code = STILL_ACTIVE;
  if (::WaitForSingleObject(copy.get(), k_run_timeout_ms) == WAIT_OBJECT_0) ::GetExitCodeProcess(copy.get(), &code);
  return code;
}

// Writes the boxes a user has: "desk.cache" in the data folder's "cache", with the primary monitor's desktop view
// holding one box of that name with the desktop file `item` in it. False when it could not be written.
bool write_boxes(const std::wstring& data_dir, const wchar_t* box_name, const std::wstring& item) {
  const std::wstring desktop = folder(CSIDL_DESKTOPDIRECTORY);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  std::wstring monitor = mi.szDevice;
  ::CharLowerBuffW(monitor.data(), static_cast<DWORD>(monitor.size()));
  auto view = category_data::create(monitor.c_str(), 0, mi.rcWork, category_data::type_desktop, monitor.c_str(),
                                    desktop.c_str());
  auto box = category_data::create(box_name, 0, RECT{100, 100, 400, 300}, category_data::type_category, L"",
                                   desktop.c_str());
  if (!view || !box) return false;
  box->add_app(app_data::create(item));
  Json::Value doc(Json::objectValue), view_json(Json::objectValue), box_json(Json::objectValue);
  view->to_json(view_json["category"]);
  box->to_json(box_json["category"]);
  box_json["folders"] = Json::Value(Json::arrayValue);
  view_json["folders"].append(box_json);
  doc["fence"].append(view_json);
  const std::wstring cache = setup::join_path(data_dir, L"cache");
  ::SHCreateDirectoryExW(nullptr, cache.c_str(), nullptr);
  return frame::save_json_file(setup::join_path(cache, L"desk.cache"), doc, frame::cache_document_key());
}

// Whether the data folder's "desk.cache" holds a box of that name.
bool boxes_hold(const std::wstring& data_dir, const wchar_t* box_name) {
  Json::Value doc;
  if (!frame::load_json_file(setup::join_path(data_dir, L"cache\\desk.cache"), doc, frame::cache_document_key()))
    return false;
  return Json::writeString(Json::StreamWriterBuilder(), doc).find(frame::to_utf8(box_name)) != std::string::npos;
}

// A link's target and working folder, as the shell starts it.
bool read_link(const std::wstring& link, std::wstring& target, std::wstring& working_folder) {
  win::com_ptr<IShellLinkW> shell_link;
  win::com_ptr<IPersistFile> file;
  wchar_t path[MAX_PATH] = {}, folder_path[MAX_PATH] = {};
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell_link.GetAddressOf()))) ||
      FAILED(shell_link.As(&file)) || FAILED(file->Load(link.c_str(), STGM_READ)) ||
      FAILED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
      FAILED(shell_link->GetWorkingDirectory(folder_path, MAX_PATH)))
    return false;
  target = path;
  working_folder = folder_path;
  return true;
}

class SetupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    ASSERT_TRUE(shell_.start()) << testing::PrintToString(shell_.error());
    reset();
  }
  void TearDown() override {
    end_programs();
    shell_.stop();
  }

  // Nothing of the product in the prefix.
  void reset() {
    end_programs();
    remove_tree(install_dir());
    const setup::product_links l = links();
    remove_tree(l.menu_folder);
    ::DeleteFileW(l.desktop_program.c_str());
    for (const wchar_t* key : {setup::k_uninstall_key, frame::k_app_paths_key, setup::k_product_key})
      ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
    win::reg_key run;
    if (run.open(HKEY_CURRENT_USER, setup::k_run_key)) {
      run.delete_value(setup::k_run_value);
      run.delete_value(setup::k_quick_run_value);
    }
    ::DeleteFileW(k_url_log.c_str());
  }

  // A first installation into the default folder, with its program running.
  void install() {
    ASSERT_EQ(run(installer(L"-msilent")), 0u);
    ASSERT_TRUE(wait_until([] { return program_in(install_dir()) != 0; }, k_run_timeout_ms))
        << "the installed program does not run";
  }

  win::com_init com_;
  standin::shell_process shell_;
};

TEST_F(SetupEndToEnd, FirstInstallation) {
  const std::wstring dir = install_dir();
  // A file where the install folder should be: nothing is written.
  ASSERT_TRUE(write_file(dir, "not a folder"));
  EXPECT_EQ(run(installer(L"-msilent")), 4u);
  EXPECT_EQ(read_file(dir), "not a folder");
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  EXPECT_FALSE(value_exists(setup::k_run_key, setup::k_run_value));
  EXPECT_FALSE(setup::path_exists(links().desktop_program));
  ASSERT_TRUE(::DeleteFileW(dir.c_str()));

  ASSERT_EQ(run(installer(L"-msilent")), 0u);
  const std::wstring main = main_exe(dir);
  const std::wstring remover = setup::remover_path(dir);
  EXPECT_TRUE(setup::path_exists(main));
  EXPECT_TRUE(setup::path_exists(remover));
  for (const wchar_t* licence : {L"CURL", L"OPENSSL", L"JSONCPP", L"CURLPP", L"TINYXML2", L"ZLIB", L"7ZIP"})
    EXPECT_TRUE(setup::path_exists(dir + L"\\licenses\\" + licence)) << testing::PrintToString(licence);

  const std::wstring u = setup::k_uninstall_key;
  EXPECT_EQ(read_string(u, L"DisplayIcon"), main);
  EXPECT_EQ(read_string(u, L"DisplayName"), L"Tessarine");
  EXPECT_EQ(read_string(u, L"DisplayVersion"), L"" TESSARINE_VERSION_STR);
  EXPECT_EQ(read_dword(u, L"EstimatedSize"), setup::folder_size(dir) >> 10);
  EXPECT_GT(read_dword(u, L"EstimatedSize"), 100u);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(read_string(u, L"InstallDate"), setup::install_date(now));
  EXPECT_EQ(read_string(u, L"InstallLocation"), dir);
  EXPECT_EQ(read_dword(u, L"NoModify"), 1u);
  EXPECT_EQ(read_dword(u, L"NoRepair"), 1u);
  EXPECT_EQ(read_string(u, L"Publisher"), frame::site_host());
  EXPECT_EQ(read_string(u, L"UninstallString"), L"\"" + remover + L"\"");
  EXPECT_EQ(read_string(u, L"URLInfoAbout"), std::wstring(L"https://") + frame::site_host());
  EXPECT_EQ(read_string(u, L"URLUpdateInfo"), std::wstring(L"https://") + frame::site_host());

  EXPECT_EQ(read_string(frame::k_app_paths_key, L""), main);
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), dir);
  EXPECT_EQ(read_string(setup::k_run_key, setup::k_run_value), L"\"" + main + L"\" -fboot");

  const setup::product_links l = links();
  EXPECT_TRUE(same_path(setup::shortcut_target(l.menu_program), main));
  EXPECT_TRUE(same_path(setup::shortcut_target(l.menu_uninstall), remover));
  EXPECT_TRUE(same_path(setup::shortcut_target(l.desktop_program), main));

  EXPECT_TRUE(wait_until([&] { return program_in(dir) != 0; }, k_run_timeout_ms))
      << "no main program runs from the install folder";
  EXPECT_TRUE(wait_until([] { return recorded("inst"); }, 60000)) << read_file(k_url_log);
}

TEST_F(SetupEndToEnd, InstallationOverARunningCopy) {
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  const DWORD old_id = program_in(dir);
  win::unique_handle old_copy(::OpenProcess(SYNCHRONIZE, FALSE, old_id));
  ASSERT_TRUE(old_copy);

  // A program of the same name in another folder.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring decoy_dir = setup::join_path(temp, L"decoy");
  ::CreateDirectoryW(decoy_dir.c_str(), nullptr);
  const std::wstring decoy_exe = setup::join_path(decoy_dir, setup::k_main_exe_x64);
  ASSERT_TRUE(::CopyFileW(k_helper.c_str(), decoy_exe.c_str(), FALSE));
  started decoy = start(L"\"" + decoy_exe + L"\" idle 600");
  ASSERT_TRUE(decoy.alive());

  // Links are made by a first installation only.
  const setup::product_links l = links();
  ASSERT_TRUE(::DeleteFileW(l.desktop_program.c_str()));
  ::DeleteFileW(k_url_log.c_str());

  EXPECT_EQ(run(installer(L"-msilent")), 0u);
  EXPECT_EQ(::WaitForSingleObject(old_copy.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the running copy was not ended";
  EXPECT_TRUE(wait_until([&] { const DWORD id = program_in(dir); return id && id != old_id; }, k_run_timeout_ms))
      << "the program was not started again";
  EXPECT_TRUE(decoy.alive()) << "a program of the same name in another folder was ended";
  EXPECT_FALSE(setup::path_exists(l.desktop_program));
  EXPECT_TRUE(wait_until([] { return recorded("update"); }, 60000)) << read_file(k_url_log);

  // A file the installation would replace, held open: exit code 5, and the registration stays as it was.
  win::reg_key entry;
  ASSERT_TRUE(entry.open(HKEY_CURRENT_USER, setup::k_uninstall_key));
  ASSERT_TRUE(entry.set_string(L"DisplayVersion", L"marker"));
  ASSERT_TRUE(entry.set_string(L"InstallDate", L"marker"));
  const std::wstring app_path = read_string(frame::k_app_paths_key, L"Path");
  {
    win::unique_handle held(::CreateFileW((dir + L"\\licenses\\CURL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(run(installer(L"-msilent")), 5u);
  }
  // The copy that was ended for the swap runs again, from the old files.
  EXPECT_TRUE(wait_until([&] { return program_in(dir) != 0; }, k_run_timeout_ms))
      << "the program was not started again after the failed update";
  EXPECT_TRUE(no_leftovers(dir));
  EXPECT_EQ(read_string(setup::k_uninstall_key, L"DisplayVersion"), L"marker");
  EXPECT_EQ(read_string(setup::k_uninstall_key, L"InstallDate"), L"marker");
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), app_path);
  ::TerminateProcess(decoy.process.get(), 0);
}

TEST_F(SetupEndToEnd, AnUpdateWithADamagedItemLeavesTheOldProgramRunning) {
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  const DWORD old_id = program_in(dir);
  const std::string old_main = read_whole_file(main_exe(dir));
  ASSERT_FALSE(old_main.empty());
  win::reg_key entry;
  ASSERT_TRUE(entry.open(HKEY_CURRENT_USER, setup::k_uninstall_key));
  ASSERT_TRUE(entry.set_string(L"DisplayVersion", L"marker"));

  // The second item of its payload fails its checksum: status 3 for the caller, found before anything is ended.
  EXPECT_EQ(run(L"\"" + k_damaged_installer + L"\" -msilent"), 3u);
  EXPECT_EQ(program_in(dir), old_id) << "the running program was ended";
  EXPECT_TRUE(read_whole_file(main_exe(dir)) == old_main) << "the installed program changed";
  EXPECT_TRUE(no_leftovers(dir));
  EXPECT_EQ(read_string(setup::k_uninstall_key, L"DisplayVersion"), L"marker");
}

TEST_F(SetupEndToEnd, AnUpdateThatStopsAfterEndingTheProgramStartsItAgainEachTime) {
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  // An earlier update's put-back was cut short: the old copy of a licence text is kept beside it, so the next
  // installation ends the running program before it puts that copy back.
  const std::wstring text = dir + L"\\licenses\\CURL";
  ASSERT_TRUE(::CopyFileW(text.c_str(), (text + L".setup-old").c_str(), FALSE));

  // Another program holds the text: the copy cannot go back (status 10), and the program runs again.
  DWORD before = program_in(dir);
  {
    win::unique_handle held(
        ::CreateFileW(text.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(run(installer(L"-msilent")), static_cast<DWORD>(setup::status_put_back_failed));
  }
  EXPECT_TRUE(wait_until([&] { const DWORD id = program_in(dir); return id && id != before; }, k_run_timeout_ms))
      << "the program was not started again after status 10";
  EXPECT_TRUE(setup::path_exists(text + L".setup-old"));

  // The retry's payload is damaged (its second item fails its checksum): it stops with 3 once the copy went back and
  // the program was ended for it, and the program runs again.
  before = program_in(dir);
  ASSERT_NE(before, 0u);
  EXPECT_EQ(run(L"\"" + k_damaged_installer + L"\" -msilent"), 3u);
  EXPECT_TRUE(wait_until([&] { const DWORD id = program_in(dir); return id && id != before; }, k_run_timeout_ms))
      << "the program was not started again after status 3";
  EXPECT_FALSE(setup::path_exists(text + L".setup-old"));
  EXPECT_TRUE(no_leftovers(dir));
}

TEST_F(SetupEndToEnd, RemovalFromTheTemporaryCopy) {
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  const DWORD program = program_in(dir);
  win::unique_handle running(::OpenProcess(SYNCHRONIZE, FALSE, program));
  // What the program and its settings write, and the quick box's Run value.
  ASSERT_TRUE(setup::path_exists(dir));
  win::reg_key product;
  ASSERT_TRUE(product.create(HKEY_CURRENT_USER, setup::k_product_key));
  ASSERT_TRUE(product.set_dword(L"marker", 1));
  product.close();
  win::reg_key run_key;
  ASSERT_TRUE(run_key.create(HKEY_CURRENT_USER, setup::k_run_key));
  ASSERT_TRUE(run_key.set_string(setup::k_quick_run_value, L"\"" + main_exe(dir) + L"\" -fboot -mquick"));
  ::DeleteFileW(k_url_log.c_str());

  DWORD first_code = STILL_ACTIVE;
  EXPECT_EQ(remove_product(&first_code), 0u);
  EXPECT_EQ(first_code, 0u);

  EXPECT_EQ(::WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the program still runs";
  EXPECT_FALSE(setup::path_exists(dir));
  const setup::product_links l = links();
  for (const std::wstring& gone : {l.menu_program, l.menu_uninstall, l.menu_folder, l.desktop_program})
    EXPECT_FALSE(setup::path_exists(gone)) << testing::PrintToString(gone);
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  EXPECT_FALSE(value_exists(setup::k_run_key, setup::k_run_value));
  EXPECT_FALSE(value_exists(setup::k_run_key, setup::k_quick_run_value));
  EXPECT_FALSE(key_exists(setup::k_product_key));
  EXPECT_TRUE(setup::path_exists(temp_remover()));
  EXPECT_TRUE(wait_until([] { return recorded("remover"); }, 60000)) << read_file(k_url_log);
}

TEST_F(SetupEndToEnd, RemovalWithAHeldFileSaysSoAndCanBeRunAgain) {
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  const std::wstring held_path = dir + L"\\licenses\\CURL";
  win::unique_handle held(
      ::CreateFileW(held_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  // The silent caller gets the copy's code, not 0.
  DWORD first_code = STILL_ACTIVE;
  const DWORD code = remove_product(&first_code);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(first_code, code);
  EXPECT_TRUE(setup::path_exists(held_path));
  EXPECT_FALSE(setup::path_exists(main_exe(dir)));
  const setup::product_links l = links();
  for (const std::wstring& gone : {l.menu_folder, l.desktop_program})
    EXPECT_FALSE(setup::path_exists(gone)) << testing::PrintToString(gone);
  // What lets the user run the removal again stays: the remover, its Uninstall entry, the folder's App Paths.
  EXPECT_TRUE(setup::path_exists(setup::remover_path(dir)));
  EXPECT_EQ(read_string(setup::k_uninstall_key, L"UninstallString"), setup::quoted(setup::remover_path(dir)));
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), dir);
  EXPECT_FALSE(value_exists(setup::k_run_key, setup::k_run_value));
  EXPECT_FALSE(key_exists(setup::k_product_key));
  EXPECT_EQ(program_in(dir), 0u);

  held.reset();
  EXPECT_EQ(remove_product(&first_code), 0u);
  EXPECT_EQ(first_code, 0u);
  EXPECT_FALSE(setup::path_exists(dir));
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
}

TEST_F(SetupEndToEnd, RemovalWithAFileHeldForWritingIsNotCompleteAndKeepsItsEntry) {
  // In a folder of the user's only what the installation wrote goes, each file while it is still as written: one
  // that another program writes just now cannot be checked, so it is not known to be gone.
  const std::wstring apps = setup::join_path(folder(CSIDL_PROFILE), L"Held Apps");
  remove_tree(apps);
  ASSERT_TRUE(::CreateDirectoryW(apps.c_str(), nullptr));
  ASSERT_EQ(run(installer(L"-msilent -i\"" + apps + L"\"")), 0u);
  ASSERT_TRUE(wait_until([&] { return program_in(apps) != 0; }, k_run_timeout_ms));
  const std::wstring text = apps + L"\\licenses\\ZLIB";
  {
    win::unique_handle held(::CreateFileW(text.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    DWORD first_code = STILL_ACTIVE;
    EXPECT_EQ(remove_product(&first_code), 1u);
    EXPECT_EQ(first_code, 1u);
  }
  EXPECT_TRUE(setup::path_exists(text));
  EXPECT_FALSE(setup::path_exists(main_exe(apps)));
  EXPECT_TRUE(setup::path_exists(setup::remover_path(apps)));
  EXPECT_TRUE(setup::path_exists(setup::record_path(apps)));
  EXPECT_EQ(read_string(setup::k_uninstall_key, L"UninstallString"), setup::quoted(setup::remover_path(apps)));

  // Once it is free, the removal run again takes it.
  EXPECT_EQ(remove_product(), 0u);
  EXPECT_FALSE(setup::path_exists(text));
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  remove_tree(apps);
}

TEST_F(SetupEndToEnd, RemovalFromAnOptionFolderKeepsTheFolderAndTheUsersFiles) {
  const std::wstring apps = setup::join_path(folder(CSIDL_PROFILE), L"My Apps");
  remove_tree(apps);
  ASSERT_TRUE(::CreateDirectoryW(apps.c_str(), nullptr));
  const std::wstring notes = setup::join_path(apps, L"notes.txt");
  ASSERT_TRUE(write_file(notes, "my own notes"));
  // A program of the user's that bears the name of the x86 main program, which the x64 installation never writes.
  const std::wstring own_program = setup::join_path(apps, setup::k_main_exe_x86);
  ASSERT_TRUE(::CopyFileW(k_helper.c_str(), own_program.c_str(), FALSE));
  const std::string own_bytes = read_whole_file(own_program);

  ASSERT_EQ(run(installer(L"-msilent -i\"" + apps + L"\"")), 0u);
  EXPECT_TRUE(setup::path_exists(main_exe(apps)));
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), apps);
  ASSERT_TRUE(wait_until([&] { return program_in(apps) != 0; }, k_run_timeout_ms));

  EXPECT_EQ(remove_product(), 0u);
  EXPECT_TRUE(setup::path_exists(apps));
  EXPECT_EQ(read_file(notes), "my own notes");
  EXPECT_TRUE(read_whole_file(own_program) == own_bytes) << "the user's tessarine.exe went";
  for (const wchar_t* gone : {setup::k_main_exe_x64, setup::k_remover_exe, setup::k_licenses_folder})
    EXPECT_FALSE(setup::path_exists(setup::join_path(apps, gone))) << testing::PrintToString(gone);
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  remove_tree(apps);
}

TEST_F(SetupEndToEnd, ARemoverGivenAFolderThatIsNotThereRemovesNothingAndSaysSo) {
  // A typo, or a copy that is gone already: the registered installation, its boxes and its entries stay.
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  const DWORD program = program_in(dir);
  ::CreateDirectoryW(setup::join_path(dir, L"cache").c_str(), nullptr);
  ASSERT_TRUE(write_file(setup::join_path(dir, L"cache\\marker.txt"), "the user's data"));
  ASSERT_TRUE(::CopyFileW(k_remover_x64.c_str(), setup::remover_path(dir).c_str(), FALSE));
  const std::wstring gone = setup::join_path(folder(CSIDL_PROFILE), L"Old Apps\\Tessarine");
  remove_tree(gone);

  EXPECT_EQ(run(setup::quoted(setup::remover_path(dir)) + L" -msilent -i\"" + gone + L"\""),
            static_cast<DWORD>(setup::status_folder_missing));
  EXPECT_EQ(program_in(dir), program) << "the registered program was ended";
  EXPECT_TRUE(setup::path_exists(main_exe(dir)));
  EXPECT_EQ(read_file(setup::join_path(dir, L"cache\\marker.txt")), "the user's data");
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), dir);
  EXPECT_TRUE(key_exists(setup::k_uninstall_key));
  EXPECT_TRUE(setup::path_exists(links().desktop_program));
  EXPECT_FALSE(setup::path_exists(gone));
}

TEST_F(SetupEndToEnd, RemovingTheCopyInTheDefaultFolderLeavesTheOtherCopyItsBoxes) {
  // A copy in the default folder, which is the data folder too, and a second installation elsewhere, registered now.
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring data = install_dir();
  const std::wstring other = setup::join_path(folder(CSIDL_PROFILE), L"Tessarine Second");
  remove_tree(other);
  ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_EQ(run(installer(L"-msilent -i\"" + other + L"\"")), 0u);
  ASSERT_EQ(read_string(frame::k_app_paths_key, L"Path"), other);
  // Both copies end (their windowless starts too, such as the one that asks the service to start).
  end_programs();
  end_processes_of(main_exe(other));
  // The boxes both copies show.
  const std::wstring item = setup::join_path(folder(CSIDL_DESKTOPDIRECTORY), L"e2e boxes item.txt");
  ASSERT_TRUE(write_file(item, "on the desktop"));
  ASSERT_TRUE(write_boxes(data, L"E2E kept box", item));
  const std::string boxes = read_whole_file(setup::join_path(data, L"cache\\desk.cache"));

  // The default folder's copy is removed by its own remover.
  ASSERT_TRUE(::CopyFileW(k_remover_x64.c_str(), setup::remover_path(data).c_str(), FALSE));
  EXPECT_EQ(run(setup::quoted(setup::remover_path(data)) + L" -msilent"), 0u);
  EXPECT_FALSE(setup::path_exists(main_exe(data)));
  EXPECT_FALSE(setup::path_exists(setup::remover_path(data)));
  EXPECT_TRUE(read_whole_file(setup::join_path(data, L"cache\\desk.cache")) == boxes) << "the boxes went";
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), other);
  EXPECT_TRUE(key_exists(setup::k_uninstall_key));

  // The other copy starts with them, and keeps them when it saves.
  started copy = start(setup::quoted(main_exe(other)) + L" -fboot");
  ASSERT_TRUE(wait_until([&] { return program_in(other) != 0; }, k_run_timeout_ms));
  EXPECT_TRUE(setup::end_copy(program_in(other)));
  EXPECT_TRUE(boxes_hold(data, L"E2E kept box"));
  end_processes_of(main_exe(other));
  ::DeleteFileW(item.c_str());
  remove_tree(other);
}

TEST_F(SetupEndToEnd, TheRemoverStartedAsTheStartMenusLinkStartsItRemovesTheWholeFolder) {
  // The link starts the remover with the install folder as its current folder; a folder that is a running
  // program's current folder cannot be deleted.
  ASSERT_NO_FATAL_FAILURE(install());
  const std::wstring dir = install_dir();
  ASSERT_TRUE(::CopyFileW(k_remover_x64.c_str(), setup::remover_path(dir).c_str(), FALSE));
  std::wstring target, working_folder;
  ASSERT_TRUE(read_link(links().menu_uninstall, target, working_folder));
  ASSERT_TRUE(same_path(target, setup::remover_path(dir)));
  ASSERT_TRUE(same_path(working_folder, dir));

  std::wstring line = setup::quoted(target) + L" -msilent";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, working_folder.c_str(), &si,
                               &pi));
  ::CloseHandle(pi.hThread);
  started first;
  first.process.reset(pi.hProcess);
  EXPECT_EQ(first.wait(), 0u);
  EXPECT_FALSE(setup::path_exists(dir));
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
}

TEST_F(SetupEndToEnd, RemovalFromTheUsersOwnFolderOfTheProductsNameKeepsItAndTheUsersFile) {
  // -i names a folder the user made, which happens to carry the product's name.
  const std::wstring mine = setup::join_path(folder(CSIDL_PERSONAL), L"Tessarine");
  remove_tree(mine);
  ASSERT_TRUE(::CreateDirectoryW(mine.c_str(), nullptr));
  const std::wstring notes = setup::join_path(mine, L"notes.txt");
  ASSERT_TRUE(write_file(notes, "my own notes"));

  ASSERT_EQ(run(installer(L"-msilent \"-i" + mine + L"\"")), 0u);
  EXPECT_TRUE(setup::path_exists(main_exe(mine)));
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), mine);
  ASSERT_TRUE(wait_until([&] { return program_in(mine) != 0; }, k_run_timeout_ms));

  EXPECT_EQ(remove_product(), 0u);
  EXPECT_TRUE(setup::is_folder(mine));
  EXPECT_EQ(read_file(notes), "my own notes");
  for (const wchar_t* gone : {setup::k_main_exe_x64, setup::k_remover_exe, setup::k_licenses_folder})
    EXPECT_FALSE(setup::path_exists(setup::join_path(mine, gone))) << testing::PrintToString(gone);
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  EXPECT_FALSE(key_exists(frame::k_app_paths_key));
  remove_tree(mine);
}

TEST_F(SetupEndToEnd, TheFolderTheUpdaterNamesIsTheOneUpdatedAndItsOwnRemoverRemovesOnlyIt) {
  install();
  const std::wstring registered = install_dir();
  const DWORD registered_program = program_in(registered);
  // A copy of the program in another folder hands its own folder to the installer, as the updater does.
  const std::wstring copy = setup::join_path(folder(CSIDL_PROFILE), L"Tessarine Copy");
  remove_tree(copy);
  ASSERT_TRUE(::CreateDirectoryW(copy.c_str(), nullptr));
  ASSERT_EQ(run(installer(L"-msilent,portable -i\"" + copy + L"\"")), 0u);
  EXPECT_TRUE(setup::path_exists(main_exe(copy)));
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), registered);
  EXPECT_EQ(program_in(registered), registered_program) << "the registered copy was ended";
  // The updated copy was started where it is, and comes up once the registered one has ended.
  end_programs();
  EXPECT_TRUE(wait_until([&] { return program_in(copy) != 0; }, k_run_timeout_ms));
  end_programs();

  // The copy's own remover removes that copy, and nothing of the registered installation.
  ASSERT_TRUE(::CopyFileW(k_remover_x64.c_str(), setup::remover_path(copy).c_str(), FALSE));
  EXPECT_EQ(run(setup::quoted(setup::remover_path(copy)) + L" -msilent"), 0u);
  EXPECT_FALSE(setup::path_exists(main_exe(copy)));
  EXPECT_TRUE(setup::path_exists(main_exe(registered)));
  EXPECT_TRUE(setup::path_exists(setup::remover_path(registered)));
  EXPECT_EQ(read_string(frame::k_app_paths_key, L"Path"), registered);
  EXPECT_TRUE(key_exists(setup::k_uninstall_key));
  remove_tree(copy);
}

TEST_F(SetupEndToEnd, AnotherProductsRemoverAndLicenceTextStayByteForByteThroughAnInstallationAndARemoval) {
  // -i names the folder of another product that ships a "remover.exe" and a "licenses\\ZLIB" of its own.
  const std::wstring other = setup::join_path(folder(CSIDL_PROFILE), L"Other Product");
  remove_tree(other);
  ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((other + L"\\licenses").c_str(), nullptr));
  const std::wstring their_remover = setup::remover_path(other);
  const std::wstring their_zlib = other + L"\\licenses\\ZLIB";
  ASSERT_TRUE(::CopyFileW(k_helper.c_str(), their_remover.c_str(), FALSE));
  const std::string remover_bytes = read_whole_file(their_remover);
  const std::string zlib_bytes = "The zlib licence as another product ships it.\r\n";
  ASSERT_TRUE(write_file(their_zlib, zlib_bytes));
  const std::wstring into_other = installer(L"-msilent -i\"" + other + L"\"");

  // Its remover would be replaced, and started by the Uninstall entry as ours: nothing is installed.
  EXPECT_EQ(run(into_other), static_cast<DWORD>(setup::status_foreign_remover));
  EXPECT_FALSE(setup::path_exists(main_exe(other)));
  EXPECT_FALSE(setup::path_exists(setup::record_path(other)));
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  // A removal of that folder takes nothing of the other product's: it holds no installation of this one.
  EXPECT_EQ(run(L"\"" + k_remover_x64 + L"\" -msilent -i\"" + other + L"\""),
            static_cast<DWORD>(setup::status_not_installed));
  EXPECT_EQ(read_whole_file(their_remover), remover_bytes);
  EXPECT_EQ(read_whole_file(their_zlib), zlib_bytes);

  // Without its remover in the folder the installation goes in beside the licence text, and neither it nor the
  // removal touches that text.
  const std::wstring aside = setup::join_path(folder(CSIDL_PROFILE), L"their-remover.exe");
  ASSERT_TRUE(::MoveFileExW(their_remover.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_EQ(run(into_other), 0u);
  ASSERT_TRUE(wait_until([&] { return program_in(other) != 0; }, k_run_timeout_ms));
  EXPECT_EQ(read_whole_file(their_zlib), zlib_bytes);
  EXPECT_EQ(remove_product(), 0u);
  EXPECT_EQ(read_whole_file(their_zlib), zlib_bytes);
  EXPECT_FALSE(setup::path_exists(main_exe(other)));
  EXPECT_FALSE(setup::path_exists(setup::remover_path(other)));
  EXPECT_FALSE(key_exists(setup::k_uninstall_key));
  ::DeleteFileW(aside.c_str());
  remove_tree(other);
}

TEST_F(SetupEndToEnd, ASilentRemovalFromAnotherDriveThanTheTemporaryFolderSaysTheRemoverStaysUntilItIsGone) {
  // Z:\dev\shm is another file system than the prefix's temporary folder: the running first remover cannot be
  // moved there, so it is deleted once it has ended.
  const std::wstring apps = L"Z:\\dev\\shm\\tessarine-e2e-" + std::to_wstring(::GetCurrentProcessId());
  remove_tree(apps);
  ASSERT_TRUE(::CreateDirectoryW(apps.c_str(), nullptr));
  ASSERT_EQ(run(installer(L"-msilent \"-i" + apps + L"\"")), 0u);
  ASSERT_TRUE(wait_until([&] { return program_in(apps) != 0; }, k_run_timeout_ms));

  // The remover is not gone when the removal ends: the exit code says so, and its entries stay until the
  // finisher has deleted it.
  DWORD first_code = STILL_ACTIVE;
  EXPECT_EQ(remove_product(&first_code), 1u);
  EXPECT_EQ(first_code, 1u);
  EXPECT_FALSE(setup::path_exists(main_exe(apps)));
  EXPECT_TRUE(wait_until([&] { return !setup::path_exists(setup::remover_path(apps)); }, 60000))
      << "the remover stayed in the folder";
  EXPECT_TRUE(wait_until([&] { return !key_exists(setup::k_uninstall_key) && !key_exists(frame::k_app_paths_key); },
                         60000))
      << "the entries of the remover stayed after it";
  remove_tree(apps);
}

}  // namespace

// No isolation of the registry or of folders: the whole prefix belongs to this test.
int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
