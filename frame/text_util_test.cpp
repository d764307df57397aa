/*
 * Runs the text functions over tables of inputs and expected results, mostly at their edges: empty
 * strings, stars that must be retried, empty pieces, and version parts that are not numbers. Each
 * table row is independent, and the loops use checks that print the inputs, so a failure names its
 * row. The version tests rest on regex_split as well, since compare_version cuts its inputs with
 * it.
 */
#include "frame/text_util.h"

#include <gtest/gtest.h>

namespace {

// With "*bc" on "abcbc" the star first stops at the earlier "bc", finds text left over, and is
// retried further on until the final "bc" ends both strings. A star at the end of a pattern may
// match nothing, as in "a*c*" on "abc".
TEST(TextUtil, WildcardMatchTable) {
  const struct {
    const wchar_t* text;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"Report.DOCX", L"*.docx", true},
      {L"a", L"", false},
      {L"", L"*", true},
      {L"", L"?", false},
      {L"", L"", true},
      {L"abc", L"a*c*", true},
      {L"abc", L"a?c", true},
      {L"abc", L"a?", false},
      {L"abcbc", L"*bc", true},
      {L"mississippi", L"m*iss*ppi", true},
      {L"mississippi", L"m*iss*pi*x", false},
      {L"ÄRGER.txt", L"ärger.*", true},  // letter case by the system's rules, not only ASCII
      {L"photo.jpeg", L"*.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::wildcard_match(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}

TEST(TextUtil, WildcardMatchWithManyStarsStaysFast) {
  // The backtracking form takes exponential time here; any correct answer must come back at once.
  const std::wstring text(200, L'a');
  // Only the latest star is ever retried, so the work is bounded by text length times pattern
  // length. Here the last star walks over the remaining letters looking for "b" and the match
  // gives up at the end of the text.
  EXPECT_FALSE(frame::wildcard_match(text, L"*a*a*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(frame::wildcard_match(text + L"b", L"*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(TextUtil, RegexSplitTable) {
  const struct {
    const wchar_t* text;
    const wchar_t* pattern;
    std::vector<std::wstring> pieces;
  } cases[] = {
      {L"a;;b;", L";", {L"a", L"", L"b"}},
      {L";a", L";", {L"", L"a"}},
      {L"abc", L";", {L"abc"}},
      {L";", L";", {L""}},
      {L"1.2.30", L"[.]", {L"1", L"2", L"30"}},
  };
  for (const auto& c : cases) {
    // The old entry shows that a successful split replaces the list and does not append to it.
    std::vector<std::wstring> pieces = {L"old"};
    EXPECT_TRUE(frame::regex_split(c.text, c.pattern, pieces)) << c.text;
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
  // Refusals leave the list as it was.
  for (const auto& [text, pattern] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"", L";"}, {L"a;b", L""}, {L"a;b", L"[unclosed"}}) {
    // The first two pairs are refused for an empty argument, the third because the expression does
    // not compile; pieces are assigned only after a complete split.
    std::vector<std::wstring> pieces = {L"kept"};
    EXPECT_FALSE(frame::regex_split(text, pattern, pieces)) << text << " " << pattern;
    EXPECT_EQ(pieces, std::vector<std::wstring>{L"kept"});
  }
}

// "5" against "10" gives 5 - 10 = -5, where an order by text would put "10" first. In "1.01.5"
// against "1.1.9" the parts "01" and "1" differ as text, their difference 0 is returned at once,
// and 5 and 9 are not compared.
TEST(TextUtil, CompareVersionTable) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    int sign;  // expected sign of the result
  } cases[] = {
      {L"2.0.0.5", L"2.0.0.10", -1}, {L"2.0.1", L"2.0", 1},   {L"2.0", L"2.0.0", -1},
      {L"2.01", L"2.1", 0},          {L"1.2.3.4", L"1.2.3.4", 0}, {L"10.0", L"9.9", 1},
      {L"1.01.5", L"1.1.9", 0},  // equal numbers end the comparison
      {L"1. 2", L"1.1", 1},      // leading blanks allowed
      {L"1.2beta", L"1.1", 1},   // trailing characters ignored
  };
  for (const auto& c : cases) {
    const auto r = frame::compare_version(c.a, c.b);
    ASSERT_TRUE(r.has_value()) << c.a << " " << c.b;
    // Reduces the result to -1, 0 or 1, since compare_version may return the numeric difference
    // itself.
    EXPECT_EQ((*r > 0) - (*r < 0), c.sign) << c.a << " " << c.b;
  }
}

TEST(TextUtil, MalformedVersionsAreUnknownAndNeverNewer) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
  } cases[] = {
      {L"x.1", L"1.1"}, {L"1.beta", L"1.0"}, {L"1.99999999999", L"1.0"}, {L"2.0", L"2.-"},
  };
  // Both orders are tried, because an unknown comparison must not turn into "newer" when the
  // arguments are swapped.
  for (const auto& c : cases) {
    EXPECT_FALSE(frame::compare_version(c.a, c.b).has_value()) << c.a << " " << c.b;
    EXPECT_FALSE(frame::is_newer_version(c.a, c.b)) << c.a;
    EXPECT_FALSE(frame::is_newer_version(c.b, c.a)) << c.b;
  }
  EXPECT_TRUE(frame::is_newer_version(L"2.0.0.10", L"2.0.0.5"));
  EXPECT_FALSE(frame::is_newer_version(L"2.0.0.5", L"2.0.0.5"));
  // A difference beyond the 32-bit range keeps its sign.
  EXPECT_GT(*frame::compare_version(L"2147483647", L"-2147483647"), 0);
  // The difference is -4294967294, which is computed in 64 bits and clamped to INT_MIN; a plain
  // cast to int could lose the sign.
  EXPECT_LT(*frame::compare_version(L"-2147483647", L"2147483647"), 0);
}

TEST(TextUtil, ConversionsRoundTripAndEndAtTheFirstNul) {
  const std::wstring text = L"Grüße ✓ 𝄞";
  EXPECT_EQ(frame::to_utf8(text), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E");
  EXPECT_EQ(frame::from_utf8(frame::to_utf8(text)), text);
  // The explicit length 5 keeps the NUL and "cd" in the input; without it the string would already
  // end at "ab".
  EXPECT_EQ(frame::to_utf8(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(frame::from_utf8(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(frame::to_ansi(L"plain"), "plain");
  EXPECT_EQ(frame::to_utf8(L""), "");
  EXPECT_EQ(frame::from_utf8(""), L"");
}

}  // namespace
