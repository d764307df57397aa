#pragma once
// The main program's command line: its options, the administrative `-p` commands, and the decision to start
// an un-elevated copy of the program through the desktop shell.
//
// Options (option string "f::w::t::p::d::"): every value is written directly behind its letter ("-fboot");
// a value written as a separate word leaves the option empty and the word is an ordinary argument.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace frame {

inline constexpr wchar_t k_option_string[] = L"f::w::t::p::d::";

// The values of the options; empty unless the option was given with an attached value (a later occurrence
// replaces an earlier one).
struct switches {
  std::wstring f;  // start reason
  std::wstring w;  // kept, no effect
  std::wstring t;  // "limited": this is the un-elevated copy
  std::wstring p;  // administrative command
  std::wstring d;  // kept, no effect
};

// Start reasons (-f).
namespace start_reason {
inline constexpr wchar_t boot[] = L"boot";
inline constexpr wchar_t schedule[] = L"schedule";
inline constexpr wchar_t service[] = L"service";
inline constexpr wchar_t setup[] = L"setup";
inline constexpr wchar_t backup[] = L"backup";
inline constexpr wchar_t restart[] = L"restart";
}  // namespace start_reason

// The -t value of the un-elevated copy.
inline constexpr wchar_t k_limited_marker[] = L"limited";

// Splits a command line the way the shell does (CommandLineToArgvW); false when it cannot be split.
bool split_command_line(const std::wstring& text, std::vector<std::wstring>& args);

// Reads the options out of an argument vector whose first element is the program. Letters that are not
// options are ignored.
switches parse_switches(const std::vector<std::wstring>& args);

// The -p commands.
enum class command {
  none,
  create_scheduler_task,  // "createSchedulerTask"
  delete_scheduler_task,  // "deleteSchedulerTask"
  inst_service,           // "instService"
  remover_service,        // "removerService"
  service,                // "service"
  start_service,          // "startService"
};
// The command named by a -p value (whole value, any letter case); none for an empty or unknown value.
command parse_command(const std::wstring& value);
// The name of a command as written on the command line; empty for none.
const wchar_t* command_name(command c);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged; `always` quotes it
// also when it needs no quotes.
std::wstring quote_argument(const std::wstring& arg, bool always = false);
// Arguments quoted and joined by blanks.
std::wstring join_arguments(const std::vector<std::wstring>& args);

// The longest command line a process can be started with (CreateProcessW), in characters without the NUL.
inline constexpr size_t k_max_command_line = 32766;

// The token a process runs with, as far as the relaunch cares.
enum class token_kind {
  limited,  // the filtered token of a split (User Account Control) logon
  full,     // elevated, or a logon without a split token (UAC off, built-in administrator, Wine)
  unknown,  // the token could not be opened or queried: counts as not limited
};
// The calling process's token (TokenElevationType).
token_kind current_token_kind();

// Whether this start is the un-elevated copy: its first argument is "-tlimited" (where the relaunch puts it), or
// the -t value is "limited". A copy never relaunches again, whatever arguments follow ("--", another "-t").
bool is_relaunched_copy(const std::vector<std::wstring>& args, const switches& sw);

// Whether a start must hand over to an un-elevated copy: on Windows Vista and later, when the token is not a
// limited one and this is not already the copy.
bool relaunch_wanted(bool nt6_or_later, token_kind token, const std::vector<std::wstring>& args,
                     const switches& sw);

// The parameters of the un-elevated copy: "-tlimited" first, then this start's arguments (without the program
// itself), each quoted. Empty when the result would not fit a command line with the program's quoted path.
std::wstring relaunch_parameters(const std::vector<std::wstring>& args, const std::wstring& exe_path);

// What the caller does after relaunch_unelevated.
enum class relaunch_result {
  go_on,           // no relaunch needed, or it failed and this process goes on with its own token
  handed_over,     // the copy was started: this process ends (exit code 0)
  failed_and_end,  // the start failed and the start reason is "schedule": this process ends (non-zero)
};

// The facts and the starter the relaunch works with; defaults are the real system's.
struct relaunch_env {
  bool nt6_or_later = true;
  token_kind token = token_kind::unknown;
  std::wstring exe_path;
  // Starts `file` with `parameters` from inside the desktop shell; true when it started.
  std::function<bool(const std::wstring& file, const std::wstring& parameters)> start;
  // The real system's facts and desktop_shell_execute as the starter.
  static relaunch_env system();
};

// Starts the un-elevated copy when one is wanted and tells the caller what to do.
relaunch_result relaunch_unelevated(const std::vector<std::wstring>& args, const switches& sw,
                                    const relaunch_env& env);

}  // namespace frame
