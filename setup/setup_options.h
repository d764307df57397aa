#pragma once
// The command line of the installer and the remover: the options, the modes read from -m, the install folder
// named by -i, and the raw rest of a command line that the remover hands to its copy.
//
// Options (option string "f::w::t::m::i::"): each value is written directly behind its letter ("-msilent",
// "-iC:\Apps", -i"C:\My Apps"); a value written as a separate word leaves the option empty; the last occurrence
// wins. -f and -t are kept and have no effect; -w has an effect only in the remover's finishing run.
#include <string>
#include <vector>

namespace setup {

inline constexpr wchar_t k_setup_option_string[] = L"f::w::t::m::i::";

struct setup_options {
  std::wstring f;
  std::wstring w;
  std::wstring t;
  std::wstring m;  // mode: "silent" and "portable" anywhere in it, any letter case
  std::wstring i;  // install folder, as given

  bool is_silent() const;
  // No links, no Uninstall entry, no App Paths entry.
  bool is_portable() const;
  // The remover's finishing run ("finish" in -m; remover_finish.h), and whether it also removes the -i folder
  // when that is empty ("folder" in -m).
  bool is_finish() const;
  bool finish_takes_folder() const;
  // The -i folder, mended: a stray trailing quote (what -i"D:\" leaves after the split) is dropped, a bare drive
  // ("D:") names its root ("D:\"), and the result is a full path (a relative one is taken against the current
  // folder, "." and ".." are resolved). Empty when -i was not given.
  std::wstring install_dir_option() const;
};

// Reads the options out of an argument vector whose first element is the program. Letters that are not options
// are ignored.
setup_options parse_setup_options(const std::vector<std::wstring>& args);
// The same from a whole command line (the program first), split as the shell splits it.
setup_options parse_setup_command_line(const std::wstring& command_line);

// The raw text after the program token of a command line, with the blanks between them dropped and nothing else
// changed: the program token is a quoted text up to its closing quote, or else everything up to the first blank.
std::wstring command_line_tail(const std::wstring& command_line);

}  // namespace setup
