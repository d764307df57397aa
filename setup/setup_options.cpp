/*
 * Turns a raw command line into option values and answers questions about them. The line is split
 * into words, the option reader hands over each value, and it is stored as given. Modes and the
 * install folder are worked out from the stored text at each call, so a relative folder depends on
 * the current folder at that moment.
 */
#include "setup/setup_options.h"

#include <windows.h>

#include "frame/cmdline.h"
#include "frame/wgetopt.h"

namespace setup {
namespace {

// Compares uppercased copies by substring, so "Silent,Portable" holds both words, and a longer
// word that contains one counts too.
bool contains_nocase(const std::wstring& text, const wchar_t* word) {
  std::wstring upper_text = text;
  std::wstring upper_word = word;
  ::CharUpperBuffW(upper_text.data(), static_cast<DWORD>(upper_text.size()));
  ::CharUpperBuffW(upper_word.data(), static_cast<DWORD>(upper_word.size()));
  return upper_text.find(upper_word) != std::wstring::npos;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

bool setup_options::is_silent() const { return contains_nocase(m, L"silent"); }

bool setup_options::is_portable() const { return contains_nocase(m, L"portable"); }

bool setup_options::is_finish() const { return contains_nocase(m, L"finish"); }

bool setup_options::finish_takes_folder() const { return contains_nocase(m, L"folder"); }

std::wstring setup_options::install_dir_option() const {
  std::wstring dir = i;
  if (!dir.empty() && dir.back() == L'"') dir.pop_back();
  // Has to come after the quote is dropped: D:" has three characters and passes this test only as
  // D:. Without the backslash, Windows would read D: as the current folder of that drive, not its
  // root.
  if (dir.size() == 2 && dir[1] == L':' && iswalpha(dir[0])) dir.push_back(L'\\');
  if (dir.empty()) return dir;
  // The registration, the links and the remover need the full path: a relative one is taken against the current
  // folder now.
  const DWORD need = ::GetFullPathNameW(dir.c_str(), 0, nullptr, nullptr);
  if (need == 0) return dir;
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(dir.c_str(), need, full.data(), nullptr);
  // The first call counts the terminating null, the second does not: C:\Apps gives 8, then 7. A
  // result of `need` or more means the path grew between the calls, and the unexpanded folder is
  // returned.
  if (got == 0 || got >= need) return dir;
  full.resize(got);
  return full;
}

setup_options parse_setup_options(const std::vector<std::wstring>& args) {
  setup_options o;
  frame::for_each_option(args, k_setup_option_string, [&o](int c, std::wstring value) {
    switch (c) {
      case L'f': o.f = std::move(value); break;
      case L'w': o.w = std::move(value); break;
      case L't': o.t = std::move(value); break;
      case L'm': o.m = std::move(value); break;
      case L'i': o.i = std::move(value); break;
      default: break;
    }
  });
  return o;
}

setup_options parse_setup_command_line(const std::wstring& command_line) {
  std::vector<std::wstring> args;
  // A line that cannot be split gives empty options: no mode and no folder.
  if (!frame::split_command_line(command_line, args)) return {};
  return parse_setup_options(args);
}

std::wstring command_line_tail(const std::wstring& command_line) {
  size_t at = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    const size_t close = command_line.find(L'"', 1);
    // An unclosed quote makes the whole line the program token, so the tail is empty.
    at = close == std::wstring::npos ? command_line.size() : close + 1;
  } else {
    while (at < command_line.size() && !is_blank(command_line[at])) ++at;
  }
  while (at < command_line.size() && is_blank(command_line[at])) ++at;
  return command_line.substr(at);
}

}  // namespace setup
