// The desk cache is read a part at a time, and parsed whole only when that road cannot read it. Both roads must
// give the same outcome for the same bytes (the same views and items, or both refuse): otherwise a damaged file
// would load half-read on one road where the other sets it aside.
#include "desk/cache_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "frame/blowfish.h"
#include "frame/json_doc.h"
#include "testing/desk/desk_test_support.h"
#include "testing/desk/layout_test_support.h"
#include "testing/test_support.h"

namespace {

// What a read gave, as one value to compare: refused, or the document's other members and every view's record.
Json::Value outcome(bool read, const desk::cache_contents& c) {
  Json::Value out(Json::objectValue);
  out["read"] = read;
  if (!read) return out;
  out["doc"] = c.desk_doc;
  out["has_fence"] = c.has_fence;
  Json::Value& fence = out["fence"] = Json::Value(Json::arrayValue);
  for (const view_record& record : c.fence) {
    Json::Value v;
    record.to_json(v);
    v["has_category"] = record.has_category;
    fence.append(v);
  }
  return out;
}

// The text around its first difference from `plain`.
std::string describe(const std::string& text, const std::string& plain) {
  std::size_t at = 0;
  while (at < text.size() && at < plain.size() && text[at] == plain[at]) ++at;
  const std::size_t from = at > 80 ? at - 80 : 0;
  std::string shown = "at " + std::to_string(at) + ": ";
  for (unsigned char ch : text.substr(from, 200)) {
    if (ch >= 0x20 && ch < 0x7F) {
      shown += static_cast<char>(ch);
    } else {
      shown += "\\x";
      shown += "0123456789abcdef"[ch >> 4];
      shown += "0123456789abcdef"[ch & 15];
    }
  }
  return shown;
}

// One damaged copy of `plain` (the deciphered text) or of `file` (the enciphered bytes, then deciphered).
std::string damaged(const std::string& plain, const std::string& file, std::mt19937& rng) {
  auto pick = [&rng](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Bytes that change how JSON reads: digits, letters, quotes, brackets, separators, escapes, blanks and zero.
  static const char kBytes[] = "0123456789abcefnrstuE+-.\"{}[],: \t\n\\/\0\x7f\xff";
  auto some_byte = [&] { return kBytes[pick(sizeof(kBytes) - 1)]; };
  const bool whole_file = pick(8) == 0;
  std::string s = whole_file ? file : plain;
  const int changes = 1 + static_cast<int>(pick(3));
  for (int i = 0; i < changes && !s.empty(); ++i) {
    const std::size_t at = pick(s.size());
    switch (pick(5)) {
      case 0: s[at] = some_byte(); break;                                   // a byte replaced
      case 1: s[at] = static_cast<char>(s[at] ^ (1 << pick(8))); break;      // a bit flipped
      case 2: s.resize(at); break;                                          // cut short
      case 3: s.insert(at, s.substr(at, 1 + pick(48))); break;              // a run repeated
      case 4: s.insert(at, std::string(1 + pick(3), some_byte())); break;  // bytes inserted
    }
  }
  if (!whole_file) return s;
  // The reader deciphers whole blocks: a cut inside a block leaves the file unreadable before any parse.
  s.resize(s.size() / 8 * 8);
  frame::blowfish cipher;
  cipher.set_key(frame::cache_document_key(), std::strlen(frame::cache_document_key()));
  cipher.decrypt(s.data(), s.data(), s.size());
  return s;
}

TEST(DeskCacheRoads, DamagedCachesGiveTheSameOutcomeOnBothRoads) {
  // A desk cache the program wrote from boxes of every kind.
  const std::wstring folder = test_support::make_scratch_subdir(L"cache");
  std::string plain, file;
  {
    desk_test::container_rig rig(folder);
    auto c = rig.start();
    const desk_test::rich_boxes boxes = desk_test::make_rich_arrangement(*c, test_support::make_scratch_subdir(L"files"));
    ASSERT_TRUE(boxes.plain && boxes.directory);
    ASSERT_TRUE(c->save_cache());
  }
  const std::wstring path = folder + L"\\desk.cache";
  ASSERT_EQ(frame::read_json_document_text(path, plain, frame::cache_document_key()), frame::document_load::ok);
  ASSERT_TRUE(test_support::read_file(path, file));

  // The undamaged text reads the same on both roads, every view with its items.
  desk::cache_contents streamed, whole;
  ASSERT_TRUE(desk::read_desk_cache_text(plain, streamed));
  ASSERT_TRUE(desk::read_desk_cache_tree(plain, whole));
  ASSERT_EQ(outcome(true, streamed), outcome(true, whole));
  ASSERT_TRUE(streamed.has_fence);

  // Values with bytes behind them that the whole parse refuses.
  const std::string fixed[] = {
      "{\"fence\":[{\"category\":{\"id\":12abc,\"apps\":[]},\"folders\":[]}]}",
      "{\"fence\":[{\"category\":{\"id\":12\"x\",\"apps\":[]},\"folders\":[]}]}",
      "{\"fence\":[{\"category\":{\"id\":truex,\"apps\":[]},\"folders\":[]}]}",
      "{\"fence\":[{\"category\":{\"apps\":[{\"path\":\"a\"}x]},\"folders\":[]}]}",
      "{\"fence\":[],\"v\":nullnull}",
      std::string("{\"fence\":[],\"v\":12\0,\"w\":1}", 26),
  };
  for (const std::string& text : fixed) {
    desk::cache_contents a, b;
    const bool ra = desk::read_desk_cache_text(text, a);
    const bool rb = desk::read_desk_cache_tree(text, b);
    EXPECT_EQ(outcome(ra, a), outcome(rb, b)) << text;
  }

  // A value nested 255, 256 and 257 deep (the document's object is the first level), a plain value or an empty
  // list at the bottom: both roads take the first two and refuse the third.
  for (const std::size_t depth : {255u, 256u, 257u}) {
    for (const bool plain_value : {true, false}) {
      const std::size_t lists = plain_value ? depth - 2 : depth - 1;
      const std::string text = "{\"fence\":[],\"v\":" + std::string(lists, '[') + (plain_value ? "1" : "") +
                               std::string(lists, ']') + "}";
      desk::cache_contents a, b;
      const bool ra = desk::read_desk_cache_text(text, a);
      const bool rb = desk::read_desk_cache_tree(text, b);
      EXPECT_EQ(rb, depth <= frame::kMaxJsonDepth) << depth << (plain_value ? " plain" : " list");
      EXPECT_EQ(outcome(ra, a), outcome(rb, b)) << depth << (plain_value ? " plain" : " list");
    }
  }

  std::mt19937 rng(20261215);
  int differing = 0;
  for (int n = 0; n < 3000 && differing < 5; ++n) {
    const std::string text = damaged(plain, file, rng);
    desk::cache_contents a, b;
    const bool ra = desk::read_desk_cache_text(text, a);
    const bool rb = desk::read_desk_cache_tree(text, b);
    const Json::Value oa = outcome(ra, a), ob = outcome(rb, b);
    if (oa != ob) {
      ++differing;
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      Json::Value v;
      std::string errors;
      reader->parse(text.data(), text.data() + text.size(), &v, &errors);
      ADD_FAILURE() << "variant " << n << ": streamed " << (ra ? "read" : "refused") << ", whole "
                    << (rb ? "read" : "refused") << "\n" << describe(text, plain) << "\n" << errors;
    }
  }
}

}  // namespace
