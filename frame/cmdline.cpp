/*
 * Splits, reads and rebuilds command lines, and uses them to hand a start over to an un-elevated
 * copy of the program. The argument vector and the switches parsed from it travel together:
 * relaunch_unelevated asks relaunch_wanted whether to act, builds the new parameters and passes
 * them to the starter in relaunch_env. The marker that relaunch_parameters puts first is what
 * is_relaunched_copy looks for in the new process, so the two must agree or the copies would go on
 * starting each other.
 */
#include "frame/cmdline.h"

#include <shellapi.h>

#include <cwchar>

#include "frame/app_paths.h"
#include "frame/shell_windows.h"
#include "frame/system_info.h"
#include "frame/wgetopt.h"

namespace frame {

bool split_command_line(const std::wstring& text, std::vector<std::wstring>& args) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(text.c_str(), &argc);
  if (!argv) return false;
  // The strings are copied before the free below: CommandLineToArgvW returns the pointers and
  // their text in one block, released by a single LocalFree.
  args.assign(argv, argv + argc);
  ::LocalFree(argv);
  return true;
}

switches parse_switches(const std::vector<std::wstring>& args) {
  switches sw;
  for_each_option(args, k_option_string, [&sw](int c, std::wstring value) {
    switch (c) {
      case L'f': sw.f = std::move(value); break;
      case L'w': sw.w = std::move(value); break;
      case L't': sw.t = std::move(value); break;
      case L'p': sw.p = std::move(value); break;
      case L'd': sw.d = std::move(value); break;
      default: break;  // letters that are not options
    }
  });
  return sw;
}

namespace {
// One table serves both directions, name to id and id to name, so a new command needs a single
// entry here besides its enum value.
struct command_entry {
  command id;
  const wchar_t* name;
};
// In the order the commands are compared.
constexpr command_entry k_commands[] = {
    {command::create_scheduler_task, L"createSchedulerTask"},
    {command::delete_scheduler_task, L"deleteSchedulerTask"},
    {command::inst_service, L"instService"},
    {command::remover_service, L"removerService"},
    {command::service, L"service"},
    {command::start_service, L"startService"},
};
}  // namespace

command parse_command(const std::wstring& value) {
  if (value.empty()) return command::none;
  for (const command_entry& e : k_commands) {
    if (_wcsicmp(value.c_str(), e.name) == 0) return e.id;
  }
  return command::none;
}

const wchar_t* command_name(command c) {
  for (const command_entry& e : k_commands) {
    if (e.id == c) return e.name;
  }
  // `none` has no entry and ends up here, so the caller gets an empty string and never a null
  // pointer.
  return L"";
}

std::wstring quote_argument(const std::wstring& arg, bool always) {
  // An empty argument is quoted even without `always`; unquoted it would vanish from the command
  // line and shift the ones after it.
  if (!always && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(ch);
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring join_arguments(const std::vector<std::wstring>& args) {
  std::wstring out;
  for (const std::wstring& a : args) {
    // A quoted argument is at least two characters long, even for an empty one, so `out` is empty
    // only before the first argument.
    if (!out.empty()) out.push_back(L' ');
    out += quote_argument(a);
  }
  return out;
}

token_kind current_token_kind() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ, &token)) return token_kind::unknown;
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  const BOOL ok = ::GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size);
  ::CloseHandle(token);
  if (!ok) return token_kind::unknown;
  // Both other elevation types, full and default (no split token), count as full.
  return type == TokenElevationTypeLimited ? token_kind::limited : token_kind::full;
}

bool is_relaunched_copy(const std::vector<std::wstring>& args, const switches& sw) {
  // The relaunch puts its marker first, where the option parser reads it; the parsed value alone would miss it
  // behind a later "-t" or after "--", and the copy would relaunch again and again.
  return sw.t == k_limited_marker || (args.size() > 1 && args[1] == std::wstring(L"-t") + k_limited_marker);
}

bool relaunch_wanted(bool nt6_or_later, token_kind token, const std::vector<std::wstring>& args,
                     const switches& sw) {
  if (!nt6_or_later) return false;
  if (token == token_kind::limited) return false;
  return !is_relaunched_copy(args, sw);
}

std::wstring relaunch_parameters(const std::vector<std::wstring>& args, const std::wstring& exe_path) {
  std::vector<std::wstring> rest;
  rest.push_back(std::wstring(L"-t") + k_limited_marker);
  // Skips the program's own name. The size check also keeps begin() + 1 valid when the vector is
  // empty.
  if (args.size() > 1) rest.insert(rest.end(), args.begin() + 1, args.end());
  std::wstring params = join_arguments(rest);
  // Counts the quoted path, one blank and the parameters: a quoted path of 30 characters leaves
  // 32735 for them. The marker is always present, so an empty result can only mean "too long".
  if (quote_argument(exe_path).size() + 1 + params.size() > k_max_command_line) return {};
  return params;
}

relaunch_env relaunch_env::system() {
  relaunch_env env;
  env.nt6_or_later = is_nt_vista_or_later();
  env.token = current_token_kind();
  env.exe_path = module_path();
  env.start = [](const std::wstring& file, const std::wstring& parameters) {
    return desktop_shell_execute(nullptr, file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  };
  return env;
}

relaunch_result relaunch_unelevated(const std::vector<std::wstring>& args, const switches& sw,
                                    const relaunch_env& env) {
  if (!relaunch_wanted(env.nt6_or_later, env.token, args, sw)) return relaunch_result::go_on;
  bool started = false;
  // An unknown path, a missing starter and parameters that are too long all leave `started` false
  // and are handled like a failed start.
  if (!env.exe_path.empty() && env.start) {
    const std::wstring params = relaunch_parameters(args, env.exe_path);
    if (!params.empty()) started = env.start(env.exe_path, params);
  }
  if (started) return relaunch_result::handed_over;
  // A scheduled start ends here instead of running on with its own token; for any other start
  // reason the program carries on in this process.
  if (sw.f == start_reason::schedule) return relaunch_result::failed_and_end;
  return relaunch_result::go_on;
}

}  // namespace frame
