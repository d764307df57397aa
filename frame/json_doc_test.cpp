/*
 * Checks the JSON conversions, the document files and the piecewise text reader and writer by
 * comparing their results with tables of expected values or with JsonCpp's own output. The
 * conversion tests preset the target with a marker value, so that a refused input can be seen to
 * leave it alone. The document tests save into scratch folders, read the result back through the
 * loader and also look at the raw bytes, which ties the on-disk form down as well as the round
 * trip. The writer and reader tests take JsonCpp's tree writer as the reference for layout and
 * quoting. Some tests depend on order within themselves: the atomic write hook is global and has
 * to be cleared, and an open file handle has to be closed before the file can be loaded again.
 */
#include "frame/json_doc.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/atomic_file.h"
#include "frame/blowfish.h"
#include "testing/frame/settings_test_fixture.h"
#include "testing/test_support.h"

using namespace frame;

namespace {

// Covers a string outside ASCII (a two-byte and a three-byte UTF-8 character), a number, an array
// of mixed types and a nested object. "list" and "nested" begin as null members, which append()
// and the inner operator[] turn into an array and an object.
Json::Value sample_document() {
  Json::Value doc(Json::objectValue);
  doc["name"] = "Schreibtisch \xC3\xA4\xE2\x82\xAC";
  doc["count"] = 42;
  doc["list"].append(1);
  doc["list"].append("two");
  doc["nested"]["flag"] = true;
  return doc;
}

// A failed read is recorded with EXPECT, not ASSERT, because ASSERT needs a void function; the
// caller then goes on with whatever was read.
std::string file_bytes(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(test_support::read_file(path, bytes));
  return bytes;
}

}  // namespace

// ---- member conversions --------------------------------------------------------------------------------------

TEST(JsonConvert, ToWstring) {
  // A row with ok false has a null text, so text may be used only after ok has been looked at.
  struct {
    const char* json;
    bool ok;
    const wchar_t* text;
  } cases[] = {
      {"\"abc\"", true, L"abc"},
      {"\"\xC3\xA4\"", true, L"\u00E4"},
      {"\"a\\u0000b\"", true, L"a"},  // up to the first zero
      {"42", true, L"42"},
      {"4294967295", true, L"4294967295"},
      {"-7", true, L"-7"},
      {"-2147483648", true, L"-2147483648"},
      {"2.5", true, L"2.500000"},
      {"3.0", true, L"3"},  // an integral real counts as an integer
      {"4294967296", false, nullptr},
      {"-2147483649", false, nullptr},
      {"true", false, nullptr},
      {"null", false, nullptr},
      {"[1]", false, nullptr},
      {"{}", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Wrapping the case in an array and taking element 0 lets scalars, arrays and objects go
    // through the same parse. The joined string is a temporary that lives until the end of this
    // statement, long enough for c_str().
    Json::Value v = json_value((std::string("[") + c.json + "]").c_str())[0];
    std::wstring out = L"untouched";
    EXPECT_EQ(json_to_wstring(v, out), c.ok);
    // The conditional builds a wstring from c.text only for rows that convert; building one from
    // the null text of a refused row would be undefined.
    EXPECT_EQ(out, c.ok ? std::wstring(c.text) : std::wstring(L"untouched"));
  }
}

// Runs each input through both readers, since the two ranges overlap only in part: -1 fits only
// the signed one, 3000000000 lies above 2147483647 but below 4294967296 and fits only the unsigned
// one, and 4294967296 fits neither.
TEST(JsonConvert, IntAndUint) {
  struct {
    const char* json;
    bool int_ok;
    std::int32_t int_value;
    bool uint_ok;
    std::uint32_t uint_value;
  } cases[] = {
      {"12", true, 12, true, 12},
      {"-1", true, -1, false, 0},
      {"3000000000", false, 0, true, 3000000000u},
      {"4294967296", false, 0, false, 0},  // JsonCpp's asUInt would throw here
      {"1e30", false, 0, false, 0},
      {"-1e30", false, 0, false, 0},
      {"7.0", true, 7, true, 7},
      {"7.5", false, 0, false, 0},
      {"\"12abc\"", true, 12, true, 12},
      {"\"abc\"", true, 0, true, 0},
      {"\"  -45\"", true, -45, false, 0},
      {"\"45\"", true, 45, true, 45},
      {"\"99999999999\"", false, 0, false, 0},
      {"\"99999999999999999999999\"", false, 0, false, 0},
      {"true", false, 0, false, 0},
      {"null", false, 0, false, 0},
      {"[]", false, 0, false, 0},
      {"{}", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json::Value v = json_value((std::string("[") + c.json + "]").c_str())[0];
    // 555 is not among the expected results, so a reader that writes its target before refusing is
    // noticed.
    std::int32_t i = 555;
    std::uint32_t u = 555;
    EXPECT_EQ(json_int(v, i), c.int_ok);
    EXPECT_EQ(i, c.int_ok ? c.int_value : 555);
    EXPECT_EQ(json_uint(v, u), c.uint_ok);
    EXPECT_EQ(u, c.uint_ok ? c.uint_value : 555u);
  }
}

// The object form is high * 2^32 + low, so high 1 and low 2 give 4294967296 + 2 = 4294967298. A
// missing part counts as 0, and so does a part such as "x" without digits, although a string
// without digits is refused when it is the whole value.
TEST(JsonConvert, Uint64) {
  struct {
    const char* json;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"{\"high\":1,\"low\":2}", true, 4294967298ull},
      {"{\"low\":5}", true, 5},
      {"{\"high\":\"1\",\"low\":\"x\"}", true, 4294967296ull},
      {"{}", true, 0},
      {"\"18446744073709551615\"", true, 18446744073709551615ull},
      {"\" 77\"", true, 77},
      {"\"18446744073709551616\"", false, 0},  // beyond 64 bits: false, never an error
      {"\"abc\"", false, 0},
      {"\"\"", false, 0},
      {"\"-1\"", false, 0},
      {"4294967295", true, 4294967295ull},
      {"4294967296", true, 4294967296ull},  // JsonCpp's asUInt would throw here
      {"18446744073709551615", true, 18446744073709551615ull},
      {"-1", false, 0},
      {"2.5", false, 0},
      {"true", false, 0},
      {"null", false, 0},
      {"[1]", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json::Value v = json_value((std::string("[") + c.json + "]").c_str())[0];
    // No row expects 999, so finding it afterwards proves that a refused value stored nothing.
    std::uint64_t n = 999;
    EXPECT_EQ(json_uint64(v, n), c.ok);
    EXPECT_EQ(n, c.ok ? c.value : 999u);
  }
}

// Strings follow their own rules: "0" and "false" are refused rather than read as false, and only
// the empty string gives false.
TEST(JsonConvert, Bool) {
  struct {
    const char* json;
    bool ok;
    bool value;
  } cases[] = {
      {"true", true, true},     {"false", true, false},      {"1", true, true},       {"0", true, false},
      {"2.0", true, true},      {"\"TRUE\"", true, true},    {"\"true\"", true, true}, {"\"\"", true, false},
      {"\"5\"", true, true},    {"\"12x\"", true, true},     {"\"0\"", false, false},  {"\"false\"", false, false},
      {"\"off\"", false, false}, {"null", false, false},     {"0.5", false, false},    {"3000000000", false, false},
      {"[]", false, false},     {"{}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json::Value v = json_value((std::string("[") + c.json + "]").c_str())[0];
    // A bool has no spare value to serve as a marker, so each case runs from both starting states.
    // For "off", a reader that wrongly stored false would go unnoticed when starting from false,
    // but not when starting from true.
    for (bool initial : {false, true}) {
      bool b = initial;
      EXPECT_EQ(json_bool(v, b), c.ok);
      EXPECT_EQ(b, c.ok ? c.value : initial);
    }
  }
}

TEST(JsonConvert, WritersAndRoundTrips) {
  Json::Value v;
  // The cast wraps -1 to 4294967295, the largest 32-bit value, which must stay unsigned in the
  // JSON value.
  uint_to_json(static_cast<std::uint32_t>(-1), v);
  EXPECT_TRUE(v.isUInt());
  EXPECT_EQ(v.asUInt(), 4294967295u);
  // The top bit is set here: as a signed number this would be written as -16777216 instead of
  // 4278190080.
  uint_to_json(0xFF000000u, v);
  EXPECT_EQ(Json::writeString(Json::StreamWriterBuilder(), v), "4278190080");
  int_to_json(-5, v);
  std::int32_t i = 0;
  EXPECT_TRUE(json_int(v, i));
  EXPECT_EQ(i, -5);
  uint64_to_json(18446744073709551615ull, v);
  ASSERT_TRUE(v.isString());
  EXPECT_EQ(v.asString(), "18446744073709551615");
  std::uint64_t n = 0;
  EXPECT_TRUE(json_uint64(v, n));
  EXPECT_EQ(n, 18446744073709551615ull);
  bool_to_json(true, v);
  EXPECT_TRUE(v.isBool() && v.asBool());
  // The last character takes two wchar_t on Windows (a surrogate pair) but must become a single
  // four-byte UTF-8 sequence, F0 9F 98 80, and turn back into the same pair.
  wstring_to_json(L"C:\\Users\\\u00C5sa\\\U0001F600", v);
  EXPECT_EQ(v.asString(), "C:\\Users\\\xC3\x85sa\\\xF0\x9F\x98\x80");
  std::wstring w;
  EXPECT_TRUE(json_to_wstring(v, w));
  EXPECT_EQ(w, L"C:\\Users\\\u00C5sa\\\U0001F600");
}

TEST(JsonText, ParseRefusesEmptyBadAndTooDeep) {
  // The 7 shows that an empty text leaves the value alone; after the failed parse further down the
  // content of v is not checked.
  Json::Value v = 7;
  EXPECT_FALSE(parse_json_text("", v));
  EXPECT_EQ(v, Json::Value(7));
  EXPECT_FALSE(parse_json_text("{\"a\":", v));
  EXPECT_TRUE(parse_json_text("// note\n[1, 2]", v));  // comments allowed, any top value
  EXPECT_EQ(v.size(), 2u);
  // 266 nested arrays against a limit of 256, with matching closing brackets, so that depth is the
  // only reason for a refusal.
  std::string deep(kMaxJsonDepth + 10, '[');
  deep += std::string(kMaxJsonDepth + 10, ']');
  EXPECT_FALSE(parse_json_text(deep, v));  // raised inside JsonCpp, answered as false
  // The same shape with 20 levels parses, which shows that nested arrays as such are accepted.
  std::string ok(20, '[');
  ok += std::string(20, ']');
  EXPECT_TRUE(parse_json_text(ok, v));
}

namespace {
// Records the two integers to show that they are passed through in order, and can be switched to
// raise a JsonCpp error from inside from_json.
struct reader_probe : Json::Ijsonizable {
  bool raise = false;
  int seen1 = 0, seen2 = 0;
  bool to_json(Json::Value&, int, int) override { return true; }
  bool from_json(const Json::Value& value, int a, int b) override {
    seen1 = a;
    seen2 = b;
    if (raise) return value["x"].asUInt() > 0;  // asUInt raises for a negative value
    return true;
  }
};
}  // namespace

TEST(JsonText, ReadIntoCatchesErrors) {
  reader_probe probe;
  // A null value is still handed to the object: the answer is whatever from_json returns, and the
  // kind of value is left for the object to judge.
  EXPECT_TRUE(json_read_into(probe, Json::Value(), 3, 4));
  EXPECT_EQ(probe.seen1, 3);
  EXPECT_EQ(probe.seen2, 4);
  probe.raise = true;
  // The exception from asUInt must end inside json_read_into; if it got out, the test would fail
  // with an error instead of seeing false.
  EXPECT_FALSE(json_read_into(probe, json_value("{\"x\": -1}")));
}

// ---- documents -----------------------------------------------------------------------------------------------

TEST(JsonDocument, KeysKeepTheirDefaults) {
  // Compares the text, since both functions return plain char pointers. In a build set to other
  // keys this test fails.
  EXPECT_STREQ(cache_document_key(), "TorchLamps");
  EXPECT_STREQ(backup_document_key(), "MarbleQuarry");
}

TEST(JsonDocument, RoundTripPlainAndEnciphered) {
  const std::wstring dir = test_support::make_scratch_subdir(L"doc");
  const Json::Value doc = sample_document();
  // The cast gives the list's elements one common type; a bare nullptr next to const char* would
  // keep the type of the list from being deduced.
  for (const char* key : {static_cast<const char*>(nullptr), cache_document_key(), backup_document_key()}) {
    SCOPED_TRACE(key ? key : "(plain)");
    const std::wstring path = dir + L"\\d.cache";
    ASSERT_TRUE(save_json_file(path, doc, key));
    Json::Value back;
    ASSERT_TRUE(load_json_file(path, back, key));
    EXPECT_EQ(back, doc);
    std::string bytes = file_bytes(path);
    if (key) {
      EXPECT_EQ(bytes.size() % 8, 0u);
      Json::Value other;
      EXPECT_FALSE(load_json_file(path, other, nullptr));
      // Picks the other key by comparing pointers, not text, so it relies on cache_document_key()
      // returning the same pointer at every call.
      EXPECT_FALSE(load_json_file(path, other, key == cache_document_key() ? backup_document_key() : cache_document_key()));
    } else {
      EXPECT_EQ(bytes, Json::writeString(Json::StreamWriterBuilder(), doc));  // the stream writer's default form
      Json::Value other;
      EXPECT_FALSE(load_json_file(path, other, cache_document_key()));
    }
    // ECB without IV: the same value gives the same file.
    ASSERT_TRUE(save_json_file(path, doc, key));
    EXPECT_EQ(file_bytes(path), bytes);
  }
}

TEST(JsonDocument, PaddingToWholeBlocksOnly) {
  // Objects whose text is exactly 16 and 17 bytes long.
  Json::Value doc16, doc17;
  // The text takes 13 bytes around the string (braces, line breaks, tab, key, separator and
  // quotes), so 3 letters give 16 bytes and 4 letters give 17. Searching for the sizes spares the
  // test from fixed counts.
  for (int extra = 0; extra < 40; ++extra) {
    Json::Value d(Json::objectValue);
    d["a"] = std::string(extra, 'x');
    std::string text = Json::writeString(Json::StreamWriterBuilder(), d);
    if (text.size() == 16) doc16 = d;
    if (text.size() == 17) doc17 = d;
  }
  // Both stay null when the search finds no text of the wanted length, so this stops the test
  // before it checks the wrong thing.
  ASSERT_TRUE(doc16.isObject());
  ASSERT_TRUE(doc17.isObject());
  std::string bytes;
  ASSERT_TRUE(encode_json_document(doc16, cache_document_key(), bytes));
  // A text that already fills whole blocks gets no extra one; 17 bytes go up to the next multiple
  // of 8, which is 24.
  EXPECT_EQ(bytes.size(), 16u);
  ASSERT_TRUE(encode_json_document(doc17, cache_document_key(), bytes));
  ASSERT_EQ(bytes.size(), 24u);
  blowfish bf;
  // The key is spelled out with its length of 10 instead of being asked for, so the block is
  // deciphered independently of the document code, but only in a build with the default cache key.
  bf.set_key("TorchLamps", 10);
  // Filled with 0x01 so that the zero bytes expected at positions 17 to 23 can only come from the
  // deciphering.
  std::string plain(24, '\x01');
  bf.decrypt(bytes.data(), plain.data(), 24);
  EXPECT_EQ(plain.substr(17), std::string(7, '\0'));
  Json::Value back;
  // The seven zero bytes are still at the end of the deciphered text here, and decoding has to
  // accept them.
  EXPECT_TRUE(decode_json_document(bytes, cache_document_key(), back));
  EXPECT_EQ(back, doc17);
}

TEST(JsonDocument, RefusedInputsLeaveTheValueAlone) {
  const std::wstring dir = test_support::make_scratch_subdir(L"refuse");
  Json::Value v = "keep";
  EXPECT_FALSE(load_json_file(L"", v));
  EXPECT_FALSE(load_json_file(dir + L"\\missing.cache", v, cache_document_key()));
  ASSERT_TRUE(test_support::write_file(dir + L"\\empty.cache", ""));
  EXPECT_FALSE(load_json_file(dir + L"\\empty.cache", v));
  EXPECT_EQ(v, Json::Value("keep"));

  // Not an object at the top.
  std::string bytes;
  // Encoding takes any top value, while decoding insists on an object; that is why the array can
  // be enciphered first and is refused only on the way back.
  ASSERT_TRUE(encode_json_document(Json::Value(Json::arrayValue), cache_document_key(), bytes));
  EXPECT_FALSE(decode_json_document(bytes, cache_document_key(), v));
  EXPECT_FALSE(decode_json_document("\"text\"", nullptr, v));
  EXPECT_FALSE(decode_json_document("12", nullptr, v));
  // An enciphered length that is not a multiple of 8 (a truncated file).
  ASSERT_TRUE(encode_json_document(sample_document(), cache_document_key(), bytes));
  // Cutting 3 bytes off whole blocks leaves a remainder of 5, so the length alone is enough to
  // refuse it.
  EXPECT_FALSE(decode_json_document(std::string_view(bytes).substr(0, bytes.size() - 3), cache_document_key(), v));
  // Too deeply nested.
  std::string deep = "{\"a\":" + std::string(kMaxJsonDepth + 5, '[') + std::string(kMaxJsonDepth + 5, ']') + "}";
  EXPECT_FALSE(decode_json_document(deep, nullptr, v));
  // Too large.
  std::string huge = "{\"a\":\"" + std::string(kMaxJsonDocumentSize, 'x') + "\"}";
  // The string alone is as long as the limit, and the 8 characters around it take the text over.
  // It is well-formed JSON, so size is the only ground for refusal, in memory and, below, from a
  // file.
  EXPECT_FALSE(decode_json_document(huge, nullptr, v));
  ASSERT_TRUE(test_support::write_file(dir + L"\\huge.json", huge));
  EXPECT_FALSE(load_json_file(dir + L"\\huge.json", v));
  // An empty key is refused both ways.
  EXPECT_FALSE(encode_json_document(sample_document(), "", bytes));
  EXPECT_FALSE(decode_json_document("{}", "", v));
  // One check at the end covers all refusals since the last look at v: had any of them stored
  // something, "keep" would be gone.
  EXPECT_EQ(v, Json::Value("keep"));
}

// Why a load failed decides what a caller may do with the file: only a damaged one was read.
TEST(JsonDocument, LoadsTellAMissingALockedAndADamagedFileApart) {
  // The order matters: the good file has to exist before the table is run, and it is used again
  // for the locked case at the end.
  const std::wstring dir = test_support::make_scratch_subdir(L"outcomes");
  const std::wstring good = dir + L"\\good.cache", odd = dir + L"\\odd.cache", junk = dir + L"\\junk.cache";
  ASSERT_TRUE(save_json_file(good, sample_document(), "Key"));
  ASSERT_TRUE(test_support::write_file(odd, "12345"));        // a length the cipher never writes
  ASSERT_TRUE(test_support::write_file(junk, "12345678"));    // whole blocks, no document
  ASSERT_TRUE(test_support::write_file(dir + L"\\empty.cache", ""));
  struct row {
    const char* what;
    std::wstring path;
    document_load want;
  };
  const row rows[] = {
      {"a document", good, document_load::ok},
      {"no file", dir + L"\\none.cache", document_load::missing},
      {"no folder", dir + L"\\none\\x.cache", document_load::missing},
      {"odd length", odd, document_load::damaged},
      {"no document", junk, document_load::damaged},
      {"empty", dir + L"\\empty.cache", document_load::damaged},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Json::Value v;
    EXPECT_EQ(load_json_document(r.path, v, "Key"), r.want);
  }
  Json::Value v;
  // An empty key is the caller's mistake, so it must not be reported as damaged, even though the
  // file is there and readable.
  EXPECT_EQ(load_json_document(good, v, ""), document_load::failed) << "no key is no damage of the file";
  // A share mode of 0 makes every other attempt to open the file fail with a sharing violation for
  // as long as this handle is open.
  HANDLE held = CreateFileW(good.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(load_json_document(good, v, "Key"), document_load::locked);
  CloseHandle(held);
  // The same call succeeds once the handle is closed, so the earlier outcome came from the lock
  // and not from the content.
  EXPECT_EQ(load_json_document(good, v, "Key"), document_load::ok);
}

TEST(JsonDocument, SaveCreatesMissingFolders) {
  const std::wstring dir = test_support::make_scratch_subdir(L"tree");
  // Three folder levels are missing below the scratch folder, so creating just the last one would
  // not be enough. The extension plays no part in choosing the key; the caller passes it.
  const std::wstring path = dir + L"\\a\\b\\c\\layout.backup";
  ASSERT_TRUE(save_json_file(path, sample_document(), cache_document_key()));
  Json::Value back;
  EXPECT_TRUE(load_json_file(path, back, cache_document_key()));
}

TEST(JsonDocument, InterruptedSaveKeepsTheOldFile) {
  const std::wstring dir = test_support::make_scratch_subdir(L"interrupt");
  const std::wstring path = dir + L"\\desk.cache";
  Json::Value old_doc(Json::objectValue);
  old_doc["version"] = 1;
  ASSERT_TRUE(save_json_file(path, old_doc, cache_document_key()));

  // The save stops after the new text was written and flushed, before it replaces the file.
  set_atomic_write_hook([](const std::wstring&, const std::wstring&) { return false; });
  EXPECT_FALSE(save_json_file(path, sample_document(), cache_document_key()));
  // The hook is a global setting. Left in place, it would stop the save further down and those of
  // later tests.
  set_atomic_write_hook(nullptr);
  Json::Value back;
  ASSERT_TRUE(load_json_file(path, back, cache_document_key()));
  // Compares with the first document: the interrupted save must have changed nothing under the
  // final name.
  EXPECT_EQ(back, old_doc);

  // The next save goes through over the left-over temporary file.
  ASSERT_TRUE(save_json_file(path, sample_document(), cache_document_key()));
  ASSERT_TRUE(load_json_file(path, back, cache_document_key()));
  EXPECT_EQ(back, sample_document());
}

// ---- text written a piece at a time ------------------------------------------------------------------------

namespace {

// Values that take every path of the tree writer's layout and quoting.
std::vector<Json::Value> layout_cases() {
  // The documents are kept small and each one aims at one part of the output: mixed content, empty
  // containers, nesting and numbers, quoting, and an array of many objects.
  std::vector<Json::Value> cases;
  cases.push_back(sample_document());
  // Empty objects and arrays are written on one line, unlike filled ones, both as members and as
  // elements. "c" also holds a null, so an array made up of nothing but such short elements is
  // covered.
  Json::Value empties(Json::objectValue);
  empties["a"] = Json::Value(Json::objectValue);
  empties["b"] = Json::Value(Json::arrayValue);
  empties["c"].append(Json::Value(Json::objectValue));
  empties["c"].append(Json::Value(Json::arrayValue));
  empties["c"].append(Json::Value());
  cases.push_back(empties);
  Json::Value nested(Json::objectValue);
  nested["list"].append(Json::Value(Json::arrayValue));
  nested["list"][0].append(1);
  nested["list"][0].append(Json::Value(Json::objectValue));
  nested["list"][0][1]["deep"].append("x");
  nested["list"].append(-7);
  nested["numbers"]["big"] = Json::Value(static_cast<Json::UInt64>(18446744073709551615ull));
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, so
  // the smallest value cannot be written directly.
  nested["numbers"]["low"] = Json::Value(static_cast<Json::Int64>(-9223372036854775807ll - 1));
  // Reals have to keep their form as well: 3.0 must not be written as the integer 3, and 1e-300
  // needs an exponent.
  nested["numbers"]["real"] = 0.1;
  nested["numbers"]["whole real"] = 3.0;
  nested["numbers"]["tiny"] = 1e-300;
  nested["flags"].append(true);
  nested["flags"].append(false);
  cases.push_back(nested);
  Json::Value texts(Json::objectValue);
  texts["escapes"] = "quote \" back \\ slash / tab \t nl \n cr \r bs \b ff \f bell \x07 del \x7f";
  texts["with nul"] = Json::Value("a\0b", "a\0b" + 3);
  texts["utf8"] = "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80";              // two, three and four bytes
  // In order: a two-byte and a three-byte sequence cut short by a space, an encoded surrogate
  // (D800), an overlong zero, a lone continuation byte, a byte that UTF-8 never uses, and an
  // overlong four-byte form.
  texts["broken"] = "\xC3 \xE2\x82 \xED\xA0\x80 \xC0\x80 \x80 \xFF \xF0\x80\x80\x80";  // cut, surrogate, too long
  // The four-byte sequence ends with the string, so the quoting must not read beyond the last byte
  // to complete it.
  texts["cut at end"] = "end \xF0\x9F";
  // Keys go through the same quoting as values, hence a key with a non-ASCII letter, a quote and a
  // backslash.
  texts["key \xC3\xA4 \" \\"] = "";
  cases.push_back(texts);
  Json::Value top(Json::arrayValue);  // an array of many objects, as the caches hold
  for (int i = 0; i < 40; ++i) {
    Json::Value item(Json::objectValue);
    item["file_path"] = "C:\\users\\desk\\file " + std::to_string(i) + ".txt";
    item["position"] = i;
    top.append(item);
  }
  Json::Value holder(Json::objectValue);
  holder["items"] = top;
  cases.push_back(holder);
  return cases;
}

}  // namespace

TEST(JsonTextWriter, WritesEveryValueAsTheTreeWriterDoes) {
  // Size 1 forces text out almost at once, 7 puts the cuts in the middle of tokens and escapes,
  // and 64 KiB is larger than any of these texts. The joined result must not depend on where the
  // cuts fall.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64 * 1024}}) {
    for (const Json::Value& v : layout_cases()) {
      SCOPED_TRACE(piece);
      std::string text;
      std::size_t pieces = 0;
      json_text_writer out(
          [&](std::string_view p) {
            text.append(p);
            ++pieces;
            return true;
          },
          piece);
      out.value(v);
      ASSERT_TRUE(out.finish());
      EXPECT_EQ(text, Json::writeString(Json::StreamWriterBuilder(), v));
      if (piece == 1) {
        EXPECT_GT(pieces, 1u);  // handed over as it was made
      }
    }
  }
  // A refused piece fails the whole text.
  json_text_writer refused([](std::string_view) { return false; }, 1);
  // value() returns nothing, so a refused piece has to be remembered and reported by finish().
  refused.value(sample_document());
  EXPECT_FALSE(refused.finish());
}

TEST(JsonDocument, ALargeDocumentIsWrittenInPiecesExactlyAsInOneBuffer) {
  // Larger than one piece and not a whole number of blocks: the file is the tree writer's text, completed with
  // zero bytes to whole 8-byte blocks and enciphered, byte for byte as files were always written.
  const std::wstring dir = test_support::make_scratch_subdir(L"pieces");
  Json::Value doc(Json::objectValue);
  // Each element takes at least 19 bytes, as the umlaut alone is written as a six-character
  // escape, so 6000 of them come to more than 114000 bytes and exceed one 64 KiB piece.
  for (int i = 0; i < 6000; ++i) doc["items"].append("item \xC3\xA4 " + std::to_string(i));
  std::string text = Json::writeString(Json::StreamWriterBuilder(), doc);
  // Makes sure that padding is needed: the extra member adds 14 bytes, which leaves a remainder of
  // 6 when the length was a multiple of 8.
  if (text.size() % 8 == 0) {
    doc["odd"] = "x";
    text = Json::writeString(Json::StreamWriterBuilder(), doc);
  }
  ASSERT_GT(text.size(), 64u * 1024u);
  ASSERT_NE(text.size() % 8, 0u);
  std::string expected = text;
  // The zero bytes must be added before enciphering, because the cipher works on whole blocks and
  // the padding is part of the last one.
  expected.resize(blowfish::padded_size(text.size()), '\0');
  blowfish bf;
  bf.set_key(cache_document_key(), std::strlen(cache_document_key()));
  // Enciphers the whole buffer in one call. ECB treats each block on its own, so writing in pieces
  // gives the same bytes as long as the pieces are enciphered in whole 8-byte blocks.
  bf.encrypt(expected.data(), expected.data(), expected.size());

  const std::wstring path = dir + L"\\desk.cache";
  ASSERT_TRUE(save_json_file(path, doc, cache_document_key()));
  EXPECT_EQ(file_bytes(path), expected);
  // After a successful save the temporary file next to the target must be gone.
  EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  std::string encoded;
  ASSERT_TRUE(encode_json_document(doc, cache_document_key(), encoded));
  EXPECT_EQ(encoded, expected);
  Json::Value back;
  ASSERT_TRUE(load_json_file(path, back, cache_document_key()));
  EXPECT_EQ(back, doc);

  // Text written straight (no tree) goes the same way; a writer that leaves a value open is no document.
  ASSERT_TRUE(save_json_document(path, cache_document_key(), [&](json_text_writer& out) { out.value(doc); }));
  EXPECT_EQ(file_bytes(path), expected);
  // The object is never closed, so the text is no complete value and the save must fail although
  // every single call was valid.
  EXPECT_FALSE(save_json_document(dir + L"\\open.cache", cache_document_key(), [](json_text_writer& out) {
    out.begin_object();
    out.key("a");
    out.uint_value(1);
  }));
  // A failed save leaves neither a target file nor its temporary file behind.
  EXPECT_EQ(GetFileAttributesW((dir + L"\\open.cache").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((dir + L"\\open.cache.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(JsonTextReader, WalksPlainJsonAndFailsOnAnythingElse) {
  // Every member and element of a plain text, each value parsed on its own.
  const char plain[] = " {\"a\" : [1, {\"b\": \"x\\\"y\"}, [ ], \"]\"], \"c\": {}, \"d\":-2.5e3 }\n\0\0";
  // The length drops only the terminator the compiler adds and keeps the two written zero bytes,
  // so the text ends as a deciphered document with padding does.
  json_text_reader in(std::string_view(plain, sizeof plain - 1));
  std::string name;
  std::vector<std::string> seen;
  ASSERT_TRUE(in.begin_object());
  // next_key answers false both at the end of the object and on a failure, so the loop alone
  // proves nothing; failed() has to be asked afterwards.
  while (in.next_key(name)) {
    seen.push_back(name);
    if (name == "a") {
      ASSERT_TRUE(in.at_array());
      in.begin_array();
      while (in.next_element()) {
        Json::Value v;
        ASSERT_TRUE(in.read_value(v));
        // Each value is written out again, so the list compares content and not the source
        // spelling: "[ ]" becomes "[]" and -2.5e3 becomes -2500.0.
        seen.push_back(Json::writeString(Json::StreamWriterBuilder(), v));
      }
    } else {
      Json::Value v;
      ASSERT_TRUE(in.read_value(v));
      seen.push_back(Json::writeString(Json::StreamWriterBuilder(), v));
    }
  }
  EXPECT_FALSE(in.failed());
  // The string "]" must come out as an element of its own: a bracket inside quotes must not end
  // the array.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "1", "{\n\t\"b\" : \"x\\\"y\"\n}", "[]", "\"]\"", "c", "{}", "d",
                                            "-2500.0"}));

  // Texts the whole parse may read differently, or not at all: the walk fails and leaves them to it.
  for (const char* text : {"{\"a\": 1 /* c */}", "{\"a\": [1,]}", "{\"a\\u0062\": 1}", "{\"a\": [1, 2", "{\"a\" 1}",
                           "{\"a\": 1 \"b\": 2}", "{\"a\": tru e}", "{\"a\":\v1}", "{\"a\": 12abc}",
                           "{\"a\": [12abc]}", "{\"a\": truex}", "{\"a\": nullnull}", "{\"a\": 1\"b\"}"}) {
    SCOPED_TRACE(text);
    // The braces matter: with parentheses this line would declare a function taking a string_view
    // instead of creating a reader.
    json_text_reader r{std::string_view(text)};
    bool ok = r.begin_object();
    // The results of read_value are ignored on purpose. A failure is kept in the reader, and
    // next_key and next_element then answer false, which ends both loops.
    while (ok && r.next_key(name)) {
      if (r.at_array()) {
        r.begin_array();
        while (r.next_element()) {
          Json::Value v;
          r.read_value(v);
        }
      } else {
        Json::Value v;
        r.read_value(v);
      }
    }
    EXPECT_TRUE(r.failed());
  }
  // Nesting deeper than a document may is refused by the walk too.
  std::string deep(kMaxJsonDepth + 1, '[');
  // The reader holds only a view of the text, so deep has to outlive it. It has 257 opening
  // brackets, one more than the allowed depth.
  json_text_reader d(deep);
  while (d.begin_array()) {
  }
  EXPECT_TRUE(d.failed());
}
