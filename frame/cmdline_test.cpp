/*
 * Checks how a raw command line becomes words, then five one-letter switches, then a command, and
 * how the program decides to start a second copy of itself. A typical relaunch case splits a line,
 * parses the words and passes both to relaunch_unelevated() with an environment whose start
 * callback only records its arguments, so no process is launched. The recorded parameters are then
 * split again, which shows the command line exactly as the copy would read it.
 */
#include "frame/cmdline.h"

#include <gtest/gtest.h>

namespace {

using frame::command;
using frame::relaunch_result;
using frame::switches;
using frame::token_kind;

// EXPECT is used because gtest's ASSERT macros need a function returning void; after a failed
// split the caller goes on with whatever args holds.
std::vector<std::wstring> split(const std::wstring& line) {
  std::vector<std::wstring> args;
  EXPECT_TRUE(frame::split_command_line(line, args)) << line;
  return args;
}

// The braces list the switches in the order f, w, t, p, d: the row with all five given expects an
// empty f, then x, limited, SERVICE and y.
struct switch_case {
  const wchar_t* line;
  switches expected;
};

// A later switch of the same letter replaces the earlier one, so -fboot -fschedule leaves
// schedule. Quotes belong to the word, not to the value: "-fa b" is one word and gives f the value
// a b.
TEST(CommandLine, SwitchesComeFromAttachedValuesOnly) {
  const switch_case cases[] = {
      {L"tessarine.exe", {}},
      {L"\"C:\\Program Files\\T\\tessarine.exe\" -fboot", {L"boot", L"", L"", L"", L""}},
      {L"tessarine.exe -fboot -mquick", {L"boot", L"", L"", L"", L""}},  // -m is not an option
      {L"tessarine.exe -fboot -fschedule", {L"schedule", L"", L"", L"", L""}},
      {L"tessarine.exe -p service", {L"", L"", L"", L"", L""}},  // separate word: no value
      {L"tessarine.exe -pSERVICE -tlimited -wx -dy", {L"", L"x", L"limited", L"SERVICE", L"y"}},
      {L"tessarine.exe \"-fa b\"", {L"a b", L"", L"", L"", L""}},
      {L"tessarine.exe C:\\dir-tlimited\\x.txt", {}},  // -tlimited inside another word is no option
  };
  for (const auto& c : cases) {
    const switches sw = frame::parse_switches(split(c.line));
    EXPECT_EQ(sw.f, c.expected.f) << c.line;
    EXPECT_EQ(sw.w, c.expected.w) << c.line;
    EXPECT_EQ(sw.t, c.expected.t) << c.line;
    EXPECT_EQ(sw.p, c.expected.p) << c.line;
    EXPECT_EQ(sw.d, c.expected.d) << c.line;
  }
}

// Neither a prefix (serv) nor a longer word (services) may match, while letter case is ignored.
TEST(CommandLine, CommandsMatchTheWholeValueInAnyCase) {
  const struct {
    const wchar_t* value;
    command expected;
  } cases[] = {
      {L"createSchedulerTask", command::create_scheduler_task},
      {L"deleteschedulertask", command::delete_scheduler_task},
      {L"instService", command::inst_service},
      {L"removerService", command::remover_service},
      {L"SERVICE", command::service},
      {L"startService", command::start_service},
      {L"", command::none},
      {L"services", command::none},
      {L"serv", command::none},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::parse_command(c.value), c.expected) << c.value;
  EXPECT_STREQ(frame::command_name(command::start_service), L"startService");
}

// Quoting is judged by its round trip, not by its exact text. The hard inputs end in a backslash
// or hold one before a quote: in a quoted word, an undoubled last backslash would turn the closing
// quote into text.
TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::wstring> args = {
      L"plain", L"with blank", L"", L"tab\there", L"quote\"inside", L"trailing\\", L"C:\\dir with blank\\",
      L"back\\\\\"slash", L"\\\\server\\share", L"-fboot", L"\"", L"ünïcödé ✓",
  };
  for (const auto& a : args) {
    // The first word is the program's name, so the argument under test comes back at index 1.
    const auto back = split(L"prog.exe " + frame::quote_argument(a));
    // ASSERT stops here on a wrong count, before back[1] could be read out of range.
    ASSERT_EQ(back.size(), 2u) << a;
    EXPECT_EQ(back[1], a);
  }
  // Joined in one line, no argument may run into its neighbour, and the empty one must still come
  // back as a word.
  std::vector<std::wstring> all = {L"prog.exe"};
  all.insert(all.end(), args.begin(), args.end());
  EXPECT_EQ(split(L"prog.exe " + frame::join_arguments(args)), all);
}

// The marker must be exactly "limited", case included: "Limited" and "limitedx" still lead to a
// relaunch.
TEST(Relaunch, WantedOnlyForAFullTokenWithoutTheLimitedMarker) {
  const struct {
    bool nt6;
    token_kind token;
    const wchar_t* t;
    bool wanted;
  } cases[] = {
      {true, token_kind::full, L"", true},
      {true, token_kind::unknown, L"", true},  // a token that cannot be read counts as not limited
      {true, token_kind::limited, L"", false},
      {true, token_kind::full, L"limited", false},
      {true, token_kind::full, L"Limited", true},
      {true, token_kind::full, L"limitedx", true},
      {false, token_kind::full, L"", false},  // Windows XP: never
  };
  for (const auto& c : cases) {
    switches sw;
    sw.t = c.t;
    EXPECT_EQ(frame::relaunch_wanted(c.nt6, c.token, {L"t.exe"}, sw), c.wanted)
        << c.t << " " << static_cast<int>(c.token);
  }
}

// Records what would have been started. The callback from env() captures this, so a starter must
// outlive each environment it handed out and must not be moved meanwhile.
struct starter {
  bool succeed = true;
  int calls = 0;
  std::wstring file, params;
  // The defaults are the setting in which a relaunch is wanted, so a test changes only what should
  // prevent it.
  frame::relaunch_env env(token_kind token = token_kind::full) {
    frame::relaunch_env e;
    e.nt6_or_later = true;
    e.token = token;
    e.exe_path = L"C:\\Apps\\tessarine.exe";
    e.start = [this](const std::wstring& f, const std::wstring& p) {
      ++calls;
      file = f;
      params = p;
      return succeed;
    };
    return e;
  }
};

TEST(Relaunch, StartsTheCopyWithItsOwnArgumentsQuotedAndTheMarker) {
  starter s;
  // The last word arrives as -dx" & calc: the backslash makes the inner quote text, so a quote,
  // blanks and an ampersand must all survive the second quoting.
  const auto args = split(L"\"C:\\Apps\\tessarine.exe\" -fboot \"a b\" \"-dx\\\" & calc\"");
  EXPECT_EQ(frame::relaunch_unelevated(args, frame::parse_switches(args), s.env()), relaunch_result::handed_over);
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(s.file, L"C:\\Apps\\tessarine.exe");
  // The copy sees exactly this start's arguments and -tlimited: no argument can run into another.
  const auto copy = split(L"prog.exe " + s.params);
  const std::vector<std::wstring> expected = {L"prog.exe", L"-tlimited", L"-fboot", L"a b", L"-dx\" & calc"};
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(frame::parse_switches(copy).t, L"limited");
}

// A failed start ends the program only when the effective -f value is schedule: -fschedule -fboot
// goes on, the reverse order ends. With -tlimited -tother the parsed t is no longer limited, yet
// nothing is started, so the marker also counts as a word of its own among the arguments.
TEST(Relaunch, OutcomeTable) {
  const struct {
    const wchar_t* line;
    token_kind token;
    bool start_succeeds;
    relaunch_result expected;
    int starts;
  } cases[] = {
      {L"t.exe", token_kind::full, true, relaunch_result::handed_over, 1},
      {L"t.exe", token_kind::full, false, relaunch_result::go_on, 1},
      {L"t.exe -fschedule", token_kind::full, false, relaunch_result::failed_and_end, 1},
      {L"t.exe -fschedule -fboot", token_kind::full, false, relaunch_result::go_on, 1},
      {L"t.exe -fboot -fschedule", token_kind::full, false, relaunch_result::failed_and_end, 1},
      {L"t.exe C:\\x-fschedule\\y", token_kind::full, false, relaunch_result::go_on, 1},
      {L"t.exe -tlimited", token_kind::full, true, relaunch_result::go_on, 0},
      {L"t.exe C:\\a-tlimited\\b", token_kind::full, true, relaunch_result::handed_over, 1},
      {L"t.exe -fschedule", token_kind::limited, false, relaunch_result::go_on, 0},
      {L"t.exe -- x", token_kind::full, true, relaunch_result::handed_over, 1},
      {L"t.exe -tlimited -- x", token_kind::full, true, relaunch_result::go_on, 0},
      {L"t.exe -tlimited -tother", token_kind::full, true, relaunch_result::go_on, 0},
  };
  for (const auto& c : cases) {
    // A new starter for each row keeps the call count to that row.
    starter s;
    s.succeed = c.start_succeeds;
    const auto args = split(c.line);
    EXPECT_EQ(frame::relaunch_unelevated(args, frame::parse_switches(args), s.env(c.token)), c.expected) << c.line;
    EXPECT_EQ(s.calls, c.starts) << c.line;
  }
}

// The copy's own command line never asks for another relaunch, whatever the user's arguments hold: the option
// parser stops at "--", and a later "-t" replaces the marker's value.
TEST(Relaunch, TheCopyNeverRelaunchesAgain) {
  // In -fboot -- -tlimited the marker stands behind "--" and is plain data, so the first start
  // still hands over; the copy stops because its own marker comes in front.
  for (const wchar_t* line : {L"t.exe", L"t.exe -- x", L"t.exe --", L"t.exe x -- -fboot", L"t.exe -tother",
                              L"t.exe -t", L"t.exe -fboot -- -tlimited", L"t.exe \"-- x\" -- -- y"}) {
    starter s;
    const auto args = split(line);
    ASSERT_EQ(frame::relaunch_unelevated(args, frame::parse_switches(args), s.env()), relaunch_result::handed_over)
        << line;
    // Word 0 is the program and word 1 the added marker, so the user's arguments begin at index 2
    // here and at index 1 in args.
    const auto copy = split(L"t.exe " + s.params);
    // A second recorder, so that its count holds only what the copy tries to start.
    starter again;
    EXPECT_EQ(frame::relaunch_unelevated(copy, frame::parse_switches(copy), again.env()), relaunch_result::go_on)
        << line;
    EXPECT_EQ(again.calls, 0) << line;
    // The copy keeps the user's arguments as they were.
    EXPECT_EQ(std::vector<std::wstring>(copy.begin() + 2, copy.end()), std::vector<std::wstring>(args.begin() + 1, args.end()))
        << line;
  }
}

// One argument already fills the limit, so the marker in front must exceed it. Empty parameters
// signal the refusal: nothing is started and the program goes on itself.
TEST(Relaunch, ACommandLineTooLongForTheCopyIsRefusedNotCut) {
  starter s;
  std::vector<std::wstring> args = {L"t.exe", std::wstring(frame::k_max_command_line, L'a')};
  EXPECT_TRUE(frame::relaunch_parameters(args, L"C:\\t.exe").empty());
  EXPECT_EQ(frame::relaunch_unelevated(args, frame::parse_switches(args), s.env()), relaunch_result::go_on);
  EXPECT_EQ(s.calls, 0);
  // A hundred plain letters need no quotes, so the result is just the marker, a blank and the
  // argument.
  args[1].resize(100);
  EXPECT_EQ(frame::relaunch_parameters(args, L"C:\\t.exe"), L"-tlimited " + args[1]);
}

TEST(Relaunch, TheTestProcessTokenIsReadable) {
  // Wine gives every process a full token; Windows may give either kind, but never fails to say.
  EXPECT_NE(frame::current_token_kind(), token_kind::unknown);
}

}  // namespace
