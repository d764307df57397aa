#pragma once
// A wide-character getopt_long: MinGW's C library offers only the narrow one, and the program's arguments are
// UTF-16. Follows the GNU rules that the program's callers rely on:
//   - "x"   a flag, "x:" a required argument (rest of the word, or the next word), "x::" an optional argument
//           that must be written directly behind the letter ("-fboot"); a separate word is no argument;
//   - flags may be grouped ("-ab"); "--" ends the options; a lone "-" is an ordinary argument;
//   - long options "--name", "--name=value" (required arguments may also take the next word), unique prefixes;
//   - ordinary arguments between options are passed over (GNU's default order) and collected in `operands`;
//     an option string that begins with '+' stops at the first ordinary argument instead, one that begins
//     with '-' returns each ordinary argument as option 1 with `optarg` set;
//   - a leading ':' (after '+' or '-') makes a missing required argument return ':' instead of '?'.
// Nothing is printed: unknown options and missing arguments are reported by the return value ('?', with
// `optopt` holding the letter, or 0 for a long option) so a GUI program decides itself.
// The argument vector is not reordered; all state lives in a wgetopt_state, so parses are independent.
#include <functional>
#include <string>
#include <vector>

namespace frame {

enum wgetopt_has_arg { wno_argument = 0, wrequired_argument = 1, woptional_argument = 2 };

struct woption {
  const wchar_t* name;  // null name ends the table
  int has_arg;          // wgetopt_has_arg
  int* flag;            // when set: *flag = val and wgetopt_long returns 0
  int val;
};

struct wgetopt_state {
  int optind = 1;                     // next word to look at
  const wchar_t* optarg = nullptr;    // the argument of the option just returned (null: none)
  int optopt = 0;                     // the letter of an unknown option or one that misses its argument
  std::vector<std::wstring> operands; // ordinary arguments passed over, in order
  // internal: position inside a group of short options ("-abc"), 0 when not inside one
  size_t group_pos = 0;
  bool done = false;
};

// Returns the next option letter (or a long option's val, or 0 when it set a flag), '?' for an unknown option
// or a missing argument, ':' for a missing argument when the option string asks for it, 1 for an ordinary
// argument in '-' mode, and -1 when no options are left. `longopts` and `longindex` may be null.
int wgetopt_long(int argc, const wchar_t* const* argv, const wchar_t* optstring, const woption* longopts,
                 int* longindex, wgetopt_state& state);

// Calls `each` with every option an argument vector holds (its first element the program), in order: the letter
// (or a long option's val) and the option's value, empty when it has none; '?' for an unknown letter. No long
// options.
void for_each_option(const std::vector<std::wstring>& args, const wchar_t* optstring,
                     const std::function<void(int option, std::wstring value)>& each);

}  // namespace frame
