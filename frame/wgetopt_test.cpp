#include "frame/wgetopt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One parse as text: "f=boot" for an option with a value, "f" without, "?x" for an unknown letter,
// "1=word" for an operand returned in '-' mode, then "| operands".
std::wstring parse(const std::vector<std::wstring>& words, const wchar_t* optstring,
                   const frame::woption* longopts = nullptr) {
  std::vector<const wchar_t*> argv;
  argv.push_back(L"prog.exe");
  for (const auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  frame::wgetopt_state st;
  std::wstring out;
  for (;;) {
    int index = -1;
    const int c = frame::wgetopt_long(static_cast<int>(argv.size() - 1), argv.data(), optstring, longopts, &index, st);
    if (c == -1) break;
    if (!out.empty()) out += L" ";
    if (c == L'?' || c == L':') {
      out += static_cast<wchar_t>(c);
      if (st.optopt > 0) out += static_cast<wchar_t>(st.optopt);
      continue;
    }
    if (c == 1) {
      out += L"1";
    } else if (c >= 32) {
      out += static_cast<wchar_t>(c);
    } else {
      out += std::to_wstring(c);
    }
    if (st.optarg) out += std::wstring(L"=") + st.optarg;
  }
  out += L" |";
  for (const auto& o : st.operands) out += L" " + o;
  return out;
}

struct short_case {
  std::vector<std::wstring> words;
  const wchar_t* optstring;
  const wchar_t* expected;
};

TEST(Wgetopt, ShortOptionsFollowTheGnuRules) {
  const short_case cases[] = {
      // Optional values must be attached.
      {{L"-fboot"}, L"f::w::t::p::d::", L"f=boot |"},
      {{L"-f", L"boot"}, L"f::w::t::p::d::", L"f | boot"},
      {{L"-pservice", L"-tlimited"}, L"f::w::t::p::d::", L"p=service t=limited |"},
      // Ordinary arguments are passed over and options after them still count.
      {{L"path\\to", L"-fboot", L"x"}, L"f::w::t::p::d::", L"f=boot | path\\to x"},
      // Letters that are not options, alone and grouped.
      {{L"-mquick", L"-fboot"}, L"f::w::t::p::d::", L"?m ?q ?u ?i ?c ?k f=boot |"},
      {{L"-x"}, L"f::", L"?x |"},
      // "--" ends the options; a lone "-" is an operand.
      {{L"--", L"-fboot"}, L"f::", L" | -fboot"},
      {{L"-", L"-fa"}, L"f::", L"f=a | -"},
      // Flags grouped, a required value attached or in the next word, or missing.
      {{L"-ab", L"-cval", L"-c", L"next"}, L"abc:", L"a b c=val c=next |"},
      {{L"-ac"}, L"abc:", L"a ?c |"},
      {{L"-ac"}, L":abc:", L"a :c |"},
      // '+' stops at the first operand; '-' returns operands in place.
      {{L"-a", L"op", L"-b"}, L"+ab", L"a | op -b"},
      {{L"-a", L"op", L"-b"}, L"-ab", L"a 1=op b |"},
      // A colon is never an option letter.
      {{L"-:"}, L"a:", L"?: |"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.words, c.optstring), c.expected) << c.words.front();
  }
}

TEST(Wgetopt, LongOptionsTakeValuesPrefixesAndFlags) {
  int flag = 0;
  const frame::woption opts[] = {
      {L"verbose", frame::wno_argument, &flag, 7},
      {L"file", frame::wrequired_argument, nullptr, L'F'},
      {L"level", frame::woptional_argument, nullptr, L'L'},
      {L"lever", frame::wno_argument, nullptr, L'R'},
      {nullptr, 0, nullptr, 0},
  };
  EXPECT_EQ(parse({L"--verbose"}, L"", opts), L"0 |");
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(parse({L"--file=a.txt", L"--file", L"b.txt"}, L"", opts), L"F=a.txt F=b.txt |");
  EXPECT_EQ(parse({L"--file"}, L"", opts), L"?F |");
  EXPECT_EQ(parse({L"--level", L"3", L"--level=4"}, L"", opts), L"L L=4 | 3");
  EXPECT_EQ(parse({L"--fi=x"}, L"", opts), L"F=x |");  // unique prefix
  EXPECT_EQ(parse({L"--lev"}, L"", opts), L"? |");     // ambiguous prefix
  EXPECT_EQ(parse({L"--lever=1"}, L"", opts), L"?R |");  // no value allowed
  EXPECT_EQ(parse({L"--nothing"}, L"", opts), L"? |");
}

}  // namespace
