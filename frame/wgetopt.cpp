/*
 * Parses a wide-character argument vector one option per call, with all progress kept in the
 * caller's wgetopt_state. A call either goes on inside a group of short options (group_pos is not
 * 0) or searches from optind for the next option word, collecting operands on the way. Words that
 * begin with "--" go to long_option, the others are read letter by letter. Once `done` is set,
 * further calls return -1. for_each_option runs this loop over a vector of strings.
 */
#include "frame/wgetopt.h"

#include <cwchar>

namespace frame {
namespace {

struct mode {
  bool stop_at_operand = false;   // '+'
  bool return_operands = false;   // '-'
  bool colon_for_missing = false; // ':'
  const wchar_t* letters = L"";
};

// The order of the marks counts: "+:ab" sets stop_at_operand and colon_for_missing and leaves "ab"
// as letters, while in ":+ab" the '+' stays among the letters. The letters point into the caller's
// string.
mode read_mode(const wchar_t* optstring) {
  mode m;
  const wchar_t* p = optstring ? optstring : L"";
  if (*p == L'+') {
    m.stop_at_operand = true;
    ++p;
  } else if (*p == L'-') {
    m.return_operands = true;
    ++p;
  }
  if (*p == L':') {
    m.colon_for_missing = true;
    ++p;
  }
  m.letters = p;
  return m;
}

// The option string's entry for a letter: 0 unknown, else 1 + the number of colons behind it (1 flag,
// 2 required, 3 optional).
int letter_kind(const mode& m, wchar_t c) {
  // Colons in the letters are only marks, so the search below must not find one as an option.
  if (c == L':') return 0;
  for (const wchar_t* p = m.letters; *p; ++p) {
    if (*p != c) continue;
    if (p[1] != L':') return 1;
    return p[2] == L':' ? 3 : 2;
  }
  return 0;
}

// "--" passes this test too, which is why wgetopt_long looks for it first.
bool is_option_word(const wchar_t* w) { return w && w[0] == L'-' && w[1] != L'\0'; }

int missing_argument(const mode& m) { return m.colon_for_missing ? L':' : L'?'; }

int long_option(int argc, const wchar_t* const* argv, const mode& m, const woption* longopts, int* longindex,
                wgetopt_state& st) {
  const wchar_t* word = argv[st.optind] + 2;
  // Moved on before the name is looked up, so an unknown option is passed over and the next call
  // does not meet it again.
  ++st.optind;
  const wchar_t* eq = std::wcschr(word, L'=');
  size_t name_len = eq ? static_cast<size_t>(eq - word) : std::wcslen(word);
  st.optopt = 0;
  if (!longopts) return L'?';
  int found = -1;
  bool ambiguous = false;
  for (int i = 0; longopts[i].name; ++i) {
    if (std::wcsncmp(longopts[i].name, word, name_len) != 0) continue;
    if (std::wcslen(longopts[i].name) == name_len) {  // exact match wins over prefixes
      found = i;
      ambiguous = false;
      break;
    }
    // Several prefix matches are ambiguous only when they would act differently. With "level" and
    // "lever" differing in val, "--lev" is refused; entries alike in has_arg, flag and val count
    // as one, and the first is taken.
    if (found < 0) {
      found = i;
    } else if (longopts[found].has_arg != longopts[i].has_arg || longopts[found].flag != longopts[i].flag ||
               longopts[found].val != longopts[i].val) {
      ambiguous = true;
    }
  }
  if (found < 0 || ambiguous) return L'?';
  const woption& o = longopts[found];
  if (longindex) *longindex = found;
  st.optarg = nullptr;
  switch (o.has_arg) {
    case wno_argument:
      if (eq) {
        st.optopt = o.val;
        return L'?';
      }
      break;
    case wrequired_argument:
      if (eq) {
        st.optarg = eq + 1;
      } else if (st.optind < argc) {
        // The next word is taken as it is, even when it begins with '-'.
        st.optarg = argv[st.optind++];
      } else {
        st.optopt = o.val;
        return missing_argument(m);
      }
      break;
    default:
      // A separate word is never taken for an optional value; it is left for the next call to look
      // at.
      if (eq) st.optarg = eq + 1;
      break;
  }
  if (o.flag) {
    *o.flag = o.val;
    return 0;
  }
  return o.val;
}

}  // namespace

int wgetopt_long(int argc, const wchar_t* const* argv, const wchar_t* optstring, const woption* longopts,
                 int* longindex, wgetopt_state& st) {
  const mode m = read_mode(optstring);
  st.optarg = nullptr;
  if (st.done || !argv) return -1;
  if (st.optind < 1) st.optind = 1;

  if (st.group_pos == 0) {
    // Find the next option word, passing over ordinary arguments.
    for (;;) {
      if (st.optind >= argc || !argv[st.optind]) {
        st.done = true;
        return -1;
      }
      const wchar_t* w = argv[st.optind];
      if (std::wcscmp(w, L"--") == 0) {
        for (++st.optind; st.optind < argc && argv[st.optind]; ++st.optind) st.operands.emplace_back(argv[st.optind]);
        st.done = true;
        return -1;
      }
      if (is_option_word(w)) break;
      if (m.stop_at_operand) {
        for (; st.optind < argc && argv[st.optind]; ++st.optind) st.operands.emplace_back(argv[st.optind]);
        st.done = true;
        return -1;
      }
      ++st.optind;
      if (m.return_operands) {
        st.optarg = w;
        return 1;
      }
      st.operands.emplace_back(w);
    }
    if (argv[st.optind][1] == L'-') return long_option(argc, argv, m, longopts, longindex, st);
    // Position 0 is the '-' itself, so the letters begin at 1; this also marks the parse as being
    // inside a word.
    st.group_pos = 1;
  }

  const wchar_t* word = argv[st.optind];
  const wchar_t c = word[st.group_pos++];
  const bool last_in_word = word[st.group_pos] == L'\0';
  // Both must change together: a group_pos left over would make the next call start in the middle
  // of another word.
  auto next_word = [&] {
    ++st.optind;
    st.group_pos = 0;
  };

  const int kind = letter_kind(m, c);
  if (kind == 0) {
    st.optopt = c;
    // Only the unknown letter is used up: with no such letters known, "-mq" gives '?' twice, for m
    // and then for q.
    if (last_in_word) next_word();
    return L'?';
  }
  if (kind == 1) {
    if (last_in_word) next_word();
    return c;
  }
  if (kind == 3) {  // optional: only what is written directly behind the letter
    st.optarg = last_in_word ? nullptr : word + st.group_pos;
    next_word();
    return c;
  }
  // required
  if (!last_in_word) {
    st.optarg = word + st.group_pos;
    next_word();
    return c;
  }
  // The letter ended its word, so the value can only be the next word; if there is none, optind
  // already stands at the end.
  next_word();
  if (st.optind < argc && argv[st.optind]) {
    st.optarg = argv[st.optind++];
    return c;
  }
  st.optopt = c;
  return missing_argument(m);
}

void for_each_option(const std::vector<std::wstring>& args, const wchar_t* optstring,
                     const std::function<void(int option, std::wstring value)>& each) {
  // The pointers refer to the strings in `args`, which must stay unchanged during the parse. The
  // closing null is not counted in argc.
  std::vector<const wchar_t*> argv;
  argv.reserve(args.size() + 1);
  for (const std::wstring& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  wgetopt_state st;
  for (int c; (c = wgetopt_long(static_cast<int>(args.size()), argv.data(), optstring, nullptr, nullptr, st)) != -1;)
    each(c, st.optarg ? st.optarg : L"");
}

}  // namespace frame
