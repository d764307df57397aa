// Rules of the program's sources that a reviewer keeps missing on new roads, kept by reading the sources.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "testing/source_files.h"
#include "testing/test_support.h"
#include "win/strings.h"

namespace {

// The first argument of each call of `function` in `text` (up to its comma), with the line it is on.
struct call {
  std::string first_argument;
  int line = 0;
};
std::vector<call> calls_of(const std::string& text, const std::string& function) {
  std::vector<call> out;
  for (size_t at = text.find(function + "("); at != std::string::npos; at = text.find(function + "(", at + 1)) {
    // A longer name that ends the same (a member "start_SetTimer") is not the call.
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
    const size_t open = at + function.size() + 1;
    const size_t comma = text.find_first_of(",)", open);
    if (comma == std::string::npos) break;
    std::string first = text.substr(open, comma - open);
    first.erase(0, first.find_first_not_of(" \n"));
    out.push_back({first, 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'))});
  }
  return out;
}

}  // namespace

// A window's WM_TIMER reaches its handlers only for a timer started through win::start_timer (any program can
// post WM_TIMER to our windows): a timer set on a window with SetTimer itself never ticks for the program. Thread
// timers (no window) come by their callback and are not held.
TEST(SourceRules, WindowTimersAreStartedAndStoppedThroughTheProgramsOwnTimers) {
  const std::vector<std::wstring> files = test_support::product_sources(
      TESSARINE_SOURCE_DIR, {L"app", L"win", L"ui", L"frame", L"xlib", L"items", L"desk", L"settings", L"setup"},
      {L".cpp", L".h"});
  ASSERT_GT(files.size(), 100u);
  for (const std::wstring& path : files) {
    if (path.ends_with(L"\\win\\timers.cpp")) continue;  // the one place that calls the system
    std::string text;
    ASSERT_TRUE(test_support::read_file(path, text));
    for (const char* function : {"SetTimer", "KillTimer"}) {
      for (const call& c : calls_of(text, function)) {
        const bool thread_timer = c.first_argument == "nullptr" || c.first_argument == "NULL";
        EXPECT_TRUE(thread_timer) << win::to_utf8(path) << ":" << c.line << ": " << function << "(" << c.first_argument
                                  << ", ...) on a window: use win::start_timer / win::stop_timer";
      }
    }
  }
}

// The system's folders (the Desktop, the application data, ...) are asked for in one place, frame::shell_folder_path,
// which asks without the system's look at the folder: asked with it, a Desktop redirected onto a share that does not
// answer holds the caller until the network gives up. The installer and the remover (setup/) ask on their jobs'
// workers, through seams of their own, and are not held to it.
TEST(SourceRules, ShellFoldersAreAskedThroughTheOneHelperThatDoesNotLookAtThem) {
  const std::vector<std::wstring> files = test_support::product_sources(
      TESSARINE_SOURCE_DIR, {L"app", L"win", L"ui", L"frame", L"xlib", L"items", L"desk", L"settings"},
      {L".cpp", L".h"});
  ASSERT_GT(files.size(), 100u);
  for (const std::wstring& path : files) {
    std::string text;
    ASSERT_TRUE(test_support::read_file(path, text));
    const bool helper = path.ends_with(L"\\frame\\app_paths.cpp");
    for (const char* function : {"SHGetFolderPathW", "SHGetFolderPathAndSubDirW", "SHGetSpecialFolderPathW",
                                 "SHGetKnownFolderPath"}) {
      const std::vector<call> calls = calls_of(text, function);
      EXPECT_EQ(calls.size(), helper && std::string(function) == "SHGetFolderPathW" ? 1u : 0u)
          << win::to_utf8(path) << ":" << (calls.empty() ? 0 : calls.front().line) << ": " << function
          << ": use frame::shell_folder_path";
    }
  }
}

// The methods of the shell's and the codecs' objects that look at a path or ask another program are reached through
// the objects' own tables, which the wait guard's hook of the test executables' imports (testing/wait_hooks.h) cannot
// see. Each is called only in the files named here, for the reason beside them; a new file that calls one shows
// first that its call runs on a lane or a worker, or in one of the user's own actions (docs/behaviour.md, "What
// waits for a share"), and joins the list.
TEST(SourceRules, TheShellsMethodsThatLookAtPathsAreCalledOnlyWhereTheyMay) {
  struct allowed {
    const char* method;
    std::vector<std::wstring> files;
  };
  // The lanes: desk/change_facts (a changed file's facts and names), items/enum_folder (a listing),
  // desk/folder_titles through items/category_data (a folder box's title), items/app_icon (the icon workers),
  // desk/icon_jobs (a shortcut's icon file or raw target, read on its folder's lane);
  // the user's own actions: items/file_context_menu and items/shell_helpers (the shell's menus, properties and
  // drop targets), items/item_drag and items/data_object (a drag, a paste, Ctrl+C and Ctrl+X), items/file_operations
  // (Delete, a rename, a rule's move on its lane), frame/shell_windows (a shortcut resolved as an item opens, the
  // open dialog); the program's own files: ui/image (the toolkit's pictures); the wallpaper (desk/wallpaper_source,
  // desk/wallpaper_pictures: read and rendered on the renderer's lane); the clipboard's data objects
  // (win/clipboard, items/drop_effect: read on the clipboard notice's lane or in a paste); setup/shortcuts (the
  // installer's own links).
  const allowed methods[] = {
      {"ParseDisplayName", {L"desk\\change_facts.cpp"}},
      {"BindToObject", {L"items\\shell_helpers.cpp", L"items\\enum_folder.cpp", L"desk\\change_facts.cpp"}},
      {"GetUIObjectOf",
       {L"items\\shell_helpers.cpp", L"items\\data_object.cpp", L"items\\file_context_menu.cpp",
        L"items\\item_drag.cpp"}},
      {"EnumObjects", {L"items\\shell_helpers.cpp", L"items\\enum_folder.cpp"}},
      {"GetDisplayNameOf",
       {L"items\\shell_helpers.cpp", L"items\\category_data.cpp", L"items\\enum_folder.cpp",
        L"desk\\change_facts.cpp"}},
      {"Resolve", {L"frame\\shell_windows.cpp"}},
      {"GetPath", {L"frame\\shell_windows.cpp", L"setup\\shortcuts.cpp", L"desk\\icon_jobs.cpp"}},
      {"CreateDecoderFromFilename", {L"ui\\image.cpp", L"desk\\wallpaper_pictures.cpp"}},
      {"GetImage", {L"items\\app_icon.cpp"}},
      {"GetInfoTip", {L"items\\shell_helpers.cpp"}},
      {"QueryContextMenu", {L"items\\file_context_menu.cpp"}},
      {"InvokeCommand", {L"items\\shell_helpers.cpp", L"items\\file_context_menu.cpp"}},
      {"PerformOperations", {L"items\\file_operations.cpp"}},
      {"GetWallpaper", {L"desk\\wallpaper_source.cpp"}},
      {"GetData",
       {L"win\\clipboard.cpp", L"items\\shell_helpers.cpp", L"items\\data_object.cpp", L"items\\drop_effect.cpp"}},
  };
  const std::vector<std::wstring> files = test_support::product_sources(
      TESSARINE_SOURCE_DIR, {L"app", L"win", L"ui", L"frame", L"xlib", L"items", L"desk", L"settings", L"setup"},
      {L".cpp", L".h"});
  ASSERT_GT(files.size(), 100u);
  for (const std::wstring& path : files) {
    std::string text;
    ASSERT_TRUE(test_support::read_file(path, text));
    for (const allowed& m : methods) {
      const std::string method = m.method;
      const bool calls = text.find("->" + method + "(") != std::string::npos ||
                         text.find("." + method + "(") != std::string::npos;
      if (!calls) continue;
      const bool listed = std::any_of(m.files.begin(), m.files.end(), [&](const std::wstring& f) {
        return path.size() > f.size() && path.ends_with(f) && path[path.size() - f.size() - 1] == L'\\';
      });
      EXPECT_TRUE(listed) << win::to_utf8(path) << " calls " << method
                          << ": on a lane, a worker or a user's own action only (then list the file)";
    }
  }
}

// A `thread_local` variable may hold only a value without a destructor (a number, a handle, a pointer, a struct
// the compiler checks to be trivially destructible): this toolchain's runtime frees a thread's variables when the
// thread ends before it runs their destructors, so an object with one would be destroyed in freed memory. Objects
// live in win::per_thread. A struct is accepted where the same file asks the compiler about it
// (`static_assert(std::is_trivially_destructible_v<name>)`).
TEST(SourceRules, ThreadLocalVariablesHoldNothingWithADestructor) {
  const std::vector<std::wstring> files = test_support::product_sources(
      TESSARINE_SOURCE_DIR,
      {L"app", L"win", L"ui", L"frame", L"xlib", L"items", L"desk", L"settings", L"setup", L"testing", L"tools"},
      {L".cpp", L".h"});
  ASSERT_GT(files.size(), 100u);
  const std::vector<std::string> scalars = {"bool",    "int",  "long", "unsigned", "DWORD",    "UINT",
                                            "ATOM",    "HWND", "HMENU", "size_t",  "LONG",     "std::size_t",
                                            "std::uint32_t", "std::uint64_t", "std::int64_t", "float"};
  int declarations = 0;
  for (const std::wstring& path : files) {
    std::string text;
    ASSERT_TRUE(test_support::read_file(path, text));
    for (size_t at = text.find("thread_local "); at != std::string::npos; at = text.find("thread_local ", at + 1)) {
      const size_t line_start = text.rfind('\n', at) + 1;
      const std::string before = text.substr(line_start, at - line_start);
      if (before.find("//") != std::string::npos) continue;  // a comment's word
      ++declarations;
      // The type: the words after the keyword up to the variable's name.
      const size_t end = text.find_first_of("=;{(", at);
      std::string declaration = text.substr(at + 13, end - at - 13);
      while (!declaration.empty() && std::isspace(static_cast<unsigned char>(declaration.back()))) declaration.pop_back();
      const size_t name_at = declaration.find_last_of(" *&");
      std::string type = declaration.substr(0, name_at == std::string::npos ? 0 : name_at + 1);
      while (!type.empty() && type.back() == ' ') type.pop_back();
      for (const char* word : {"inline ", "static ", "const "}) {
        for (size_t w = type.find(word); w != std::string::npos; w = type.find(word)) type.erase(w, strlen(word));
      }
      const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
      const bool pointer = !type.empty() && type.back() == '*';
      const bool scalar = std::find(scalars.begin(), scalars.end(), type) != scalars.end();
      const bool checked =
          text.find("static_assert(std::is_trivially_destructible_v<" + type + ">") != std::string::npos;
      EXPECT_TRUE(pointer || scalar || checked)
          << win::to_utf8(path) << ":" << line << ": thread_local " << type
          << ": an object with a destructor lives in win::per_thread (or assert that it has none)";
    }
  }
  EXPECT_GT(declarations, 0) << "no thread_local read: the rule reads nothing";
}
