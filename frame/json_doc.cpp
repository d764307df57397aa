/*
 * Reads and writes JSON documents, as plain text or enciphered with a key and padded with zero
 * bytes. Loading goes from file bytes through deciphering and a size-limited parse to a value that
 * is replaced only on success. Saving sends the text of json_text_writer piece by piece through
 * the optional cipher into an atomic file that is committed last. json_text_reader walks a text
 * one member or element at a time, so a caller can parse it in parts. The helpers at the end
 * convert single values between JSON and C++ types and report failure by their return value.
 */
#include "frame/json_doc.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>
#include <exception>
#include <memory>
#include <sstream>

#include "frame/atomic_file.h"
#include "frame/blowfish.h"
#include "win/strings.h"

// The document keys are settings of the build (cmake -DTESSARINE_CACHE_KEY=... -DTESSARINE_BACKUP_KEY=...).
// Their defaults are the program's own keys.
#ifndef TESSARINE_CACHE_KEY
#define TESSARINE_CACHE_KEY "TorchLamps"
#endif
#ifndef TESSARINE_BACKUP_KEY
#define TESSARINE_BACKUP_KEY "MarbleQuarry"
#endif

namespace frame {

namespace {
// Atomic because it is read without a lock. Loading and saving check against the same limit.
std::atomic<std::size_t> g_max_document_size{kMaxJsonDocumentSize};
}  // namespace

std::size_t max_document_size() { return g_max_document_size.load(); }

// 0 brings back the default instead of refusing all documents.
void set_max_document_size(std::size_t bytes) { g_max_document_size = bytes ? bytes : kMaxJsonDocumentSize; }

namespace {

// The reader of every document: comments allowed, the padding zeros of an enciphered document let pass, nesting
// limited.
// `one_value`: the text is exactly one value (a part of a larger text), and anything behind it fails the parse, as
// it would fail the parse of the whole text; otherwise bytes after the first complete value are ignored, which
// lets the padding zeros of an enciphered document pass.
std::unique_ptr<Json::CharReader> make_reader(bool one_value = false) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  // Lets a plain value be the whole text; callers that need an object test isObject themselves.
  builder["strictRoot"] = false;
  builder["failIfExtra"] = one_value;
  builder["stackLimit"] = kMaxJsonDepth;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// Callers pass a scratch value, because a failed parse may leave it partly filled.
bool parse_with(Json::CharReader& reader, const char* begin, const char* end, Json::Value& value) {
  if (begin == end || static_cast<size_t>(end - begin) > max_document_size()) return false;
  try {
    value = Json::Value();
    std::string errors;
    return reader.parse(begin, end, &value, &errors);
  } catch (const std::exception&) {
    return false;  // JsonCpp raises when the nesting passes the stack limit
  }
}

bool parse_limited(const char* begin, const char* end, Json::Value& value) {
  // parse_with tests this again; testing here first avoids building a reader for text that will be
  // refused.
  if (begin == end || static_cast<size_t>(end - begin) > max_document_size()) return false;
  std::unique_ptr<Json::CharReader> reader;
  try {
    reader = make_reader();
  } catch (const std::exception&) {
    return false;
  }
  return parse_with(*reader, begin, end, value);
}

// Wider than is_json_blank: like the C library's isspace it also takes vertical tab and form feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal number of a text as the C library reads it (blanks, a sign, digits). `digits` tells whether
// any digit was read; `overflow` whether the magnitude passed 2^64-1.
struct leading_number {
  bool negative = false;
  bool digits = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
};

// Stops at the first other character: " -12abc" gives negative and magnitude 12, "abc" gives
// magnitude 0 with digits false. Checking the range of the target type is left to the caller.
leading_number read_leading_number(std::string_view text) {
  leading_number n;
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    n.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n.digits = true;
    unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so the product cannot wrap. After 1844674407370955161 a digit 5
    // gives exactly 2^64-1 and passes; a 6 lowers the bound to 1844674407370955160 and sets
    // overflow. From then on the magnitude keeps the last value that fitted.
    if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
    if (!n.overflow) n.magnitude = n.magnitude * 10 + d;
  }
  return n;
}

// The view points into the value and must not outlive or survive a change of it. Inner zero bytes
// are kept; a value that is no string gives an empty view.
std::string_view string_of(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end) || begin == nullptr) return std::string_view();
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

bool is_real(const Json::Value& value) { return value.type() == Json::realValue; }

}  // namespace

const char* cache_document_key() { return TESSARINE_CACHE_KEY; }
const char* backup_document_key() { return TESSARINE_BACKUP_KEY; }

// A null key gives plain text, an empty key is refused. `bytes` is assigned at the very end, so a
// failure leaves the caller's buffer as it was.
bool encode_json_document(const Json::Value& value, const char* key, std::string& bytes) {
  if (key != nullptr && *key == '\0') return false;
  std::string text;
  try {
    json_text_writer writer([&text](std::string_view piece) {
      text.append(piece);
      return true;
    });
    writer.value(value);
    if (!writer.finish()) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (key != nullptr) {
    blowfish cipher;
    cipher.set_key(key, std::strlen(key));
    const size_t padded = blowfish::padded_size(text.size());
    // The zeros fill the last cipher block; when read back they are ignored as bytes behind the
    // first value.
    text.resize(padded, '\0');
    if (cipher.encrypt(text.data(), text.data(), padded) != padded) return false;
  }
  bytes = std::move(text);
  return true;
}

namespace {

// Deciphers the bytes where they are (a large document is never copied) and parses them.
bool decode_in_place(std::string& bytes, const char* key, Json::Value& value) {
  if (bytes.empty() || bytes.size() > max_document_size()) return false;
  if (key != nullptr && *key == '\0') return false;
  if (key != nullptr) {
    if (bytes.size() % 8 != 0) return false;  // never written by the program: a damaged file
    blowfish cipher;
    cipher.set_key(key, std::strlen(key));
    cipher.decrypt(bytes.data(), bytes.data(), bytes.size());
  }
  Json::Value parsed;
  // A wrong key normally shows up here, since bytes deciphered with it do not parse to an object.
  // `value` is swapped in only after both tests.
  if (!parse_limited(bytes.data(), bytes.data() + bytes.size(), parsed) || !parsed.isObject()) return false;
  value.swap(parsed);
  return true;
}

}  // namespace

// The size is tested before the copy, so oversized input costs no memory. The copy is needed
// because deciphering overwrites its buffer.
bool decode_json_document(std::string_view bytes, const char* key, Json::Value& value) {
  if (bytes.empty() || bytes.size() > max_document_size()) return false;
  std::string copy(bytes);
  return decode_in_place(copy, key, value);
}

// For callers that need not tell a missing file from a locked or damaged one.
bool load_json_file(const std::wstring& path, Json::Value& value, const char* key) {
  return load_json_document(path, value, key) == document_load::ok;
}

// Does not parse, so ok says nothing about the JSON, and padding zeros may still stand at the end
// of `text`. An empty file, one over the limit and an enciphered one whose size is no multiple of
// 8 count as damaged. `text` changes only on ok.
document_load read_json_document_text(const std::wstring& path, std::string& text, const char* key) {
  if (path.empty()) return document_load::missing;
  if (key != nullptr && *key == '\0') return document_load::failed;  // no key to read it with
  std::string bytes;
  switch (read_whole_file_status(path, bytes, max_document_size())) {
    case file_read::ok:
      break;
    case file_read::missing:
      return document_load::missing;
    case file_read::locked:
      return document_load::locked;
    case file_read::too_large:
      return document_load::damaged;
    case file_read::failed:
      return document_load::failed;
  }
  if (bytes.empty() || (key != nullptr && bytes.size() % 8 != 0)) return document_load::damaged;
  if (key != nullptr) {
    blowfish cipher;
    cipher.set_key(key, std::strlen(key));
    cipher.decrypt(bytes.data(), bytes.data(), bytes.size());
  }
  text = std::move(bytes);
  return document_load::ok;
}

// Adds the parse: text that was read but holds no JSON object is damaged. On every failure `value`
// keeps its old content.
document_load load_json_document(const std::wstring& path, Json::Value& value, const char* key) {
  std::string text;
  const document_load read = read_json_document_text(path, text, key);
  if (read != document_load::ok) return read;
  Json::Value parsed;
  if (!parse_limited(text.data(), text.data() + text.size(), parsed) || !parsed.isObject()) {
    return document_load::damaged;
  }
  value.swap(parsed);
  return document_load::ok;
}

bool save_json_file(const std::wstring& path, const Json::Value& value, const char* key, bool* too_large,
                    temp_name temp) {
  return save_json_document(path, key, [&value](json_text_writer& out) { out.value(value); }, too_large, temp);
}

namespace {

// The enciphered text as it is made: whole 8-byte blocks go through the cipher into the file, the few bytes of a
// block not yet complete wait for the next piece; the last block is completed with zero bytes.
class enciphered_file {
 public:
  // Keeps a reference, so the file must outlive this object. Without a key no cipher is made and
  // the text passes straight through.
  enciphered_file(atomic_file_writer& file, const char* key) : file_(file) {
    if (key != nullptr) {
      cipher_ = std::make_unique<blowfish>();
      cipher_->set_key(key, std::strlen(key));
    }
  }

  // With 3 bytes waiting, a piece of 10 makes 13: 8 are enciphered and written, 5 wait. Between
  // calls at most 7 bytes are held.
  bool write(std::string_view text) {
    if (!cipher_) return file_.write(text);
    block_.append(text);
    const std::size_t whole = block_.size() / 8 * 8;
    if (whole == 0) return true;
    cipher_->encrypt(block_.data(), block_.data(), whole);
    const bool ok = file_.write(std::string_view(block_.data(), whole));
    block_.erase(0, whole);
    return ok;
  }

  // Call it once, after the last write; padding any earlier would put zeros inside the text. A
  // text that fills its blocks exactly gets no padding.
  bool finish() {
    if (!cipher_ || block_.empty()) return true;
    block_.resize(8, '\0');
    cipher_->encrypt(block_.data(), block_.data(), 8);
    const bool ok = file_.write(block_);
    block_.clear();
    return ok;
  }

 private:
  atomic_file_writer& file_;
  std::unique_ptr<blowfish> cipher_;
  std::string block_;
};

}  // namespace

// write_text cannot report a failure itself: a refused piece marks the writer as failed, later
// pieces are dropped, and finish tells. `too_large` becomes true only when the limit stopped the
// save, so other failures can be told from it.
bool save_json_document(const std::wstring& path, const char* key,
                        const std::function<void(json_text_writer&)>& write_text, bool* too_large,
                        temp_name temp) {
  if (too_large) *too_large = false;
  if (path.empty() || (key != nullptr && *key == '\0')) return false;
  const std::wstring folder = folder_of(path);
  if (!folder.empty() && !create_folder_tree(folder)) return false;
  atomic_file_writer file(path, temp);
  if (!file.open()) return false;
  // What no load would take back is not written: the save stops at the limit and the old file stays.
  const std::size_t limit = max_document_size();
  std::size_t size = 0;
  const auto file_size = [key](std::size_t text) { return key != nullptr ? blowfish::padded_size(text) : text; };
  bool over = false;
  try {
    enciphered_file sink(file, key);
    json_text_writer out([&](std::string_view piece) {
      size += piece.size();
      // Compares the padded size, which is what a load will measure. With a limit of 100, a text
      // of 97 bytes passes as plain text, but enciphered it fills 104 and is refused.
      if (file_size(size) > limit) over = true;
      return !over && sink.write(piece);
    });
    write_text(out);
    // The order matters: out.finish hands its last piece to the sink, and only then may the sink
    // pad its last block.
    if (!out.finish() || !sink.finish()) {
      if (too_large) *too_large = over;
      return false;
    }
  } catch (const std::exception&) {
    return false;  // the temporary file goes with the writer
  }
  return file.commit();
}

// ---------------------------------------------------------------------------------------------------------------
// json_text_reader

bool json_text_reader::fail() {
  // Nothing here resets the flag, so after one error the later begin, next and read calls fail
  // too.
  failed_ = true;
  return false;
}

namespace {

// The blanks JSON allows between tokens.
bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void json_text_reader::skip_blanks() {
  while (pos_ < text_.size() && is_json_blank(text_[pos_])) ++pos_;
}

// Consumes nothing but blanks, so a caller can look at the kind of value before choosing how to
// read it.
bool json_text_reader::at_object() {
  skip_blanks();
  return !failed_ && pos_ < text_.size() && text_[pos_] == '{';
}

bool json_text_reader::at_array() {
  skip_blanks();
  return !failed_ && pos_ < text_.size() && text_[pos_] == '[';
}

// first_ has one entry per open container, true until its first member or element is taken; its
// size is the current depth.
bool json_text_reader::begin_object() {
  if (!at_object() || first_.size() >= kMaxJsonDepth) return fail();
  ++pos_;
  first_.push_back(true);
  return true;
}

bool json_text_reader::begin_array() {
  if (!at_array() || first_.size() >= kMaxJsonDepth) return fail();
  ++pos_;
  first_.push_back(true);
  return true;
}

// False means the end of the container or an error, and failed_ tells which. At the end the
// closing bracket is consumed and the level dropped. The caller must have consumed the previous
// value, otherwise no comma is found and the reader fails.
bool json_text_reader::next_member(char close) {
  if (failed_ || first_.empty()) return fail();
  skip_blanks();
  if (pos_ >= text_.size()) return fail();
  if (text_[pos_] == close && first_.back()) {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (text_[pos_] == close) {
      ++pos_;
      first_.pop_back();
      return false;
    }
    if (text_[pos_] != ',') return fail();
    // A comma before the closing bracket is not noticed here: for "[1,]" this returns true, and
    // the read that follows fails because it finds no value before the ']'.
    ++pos_;
    skip_blanks();
  }
  first_.back() = false;
  return true;
}

// Leaves the position behind the colon, ready for the value. The name ends at the next quote; if
// that quote is an escaped one, the backslash before it lies in the range and is refused below, so
// no name is cut short.
bool json_text_reader::next_key(std::string& name) {
  if (!next_member('}')) return false;
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail();
  const std::size_t begin = pos_ + 1;
  const std::size_t end = text_.find('"', begin);
  if (end == std::string_view::npos) return fail();
  const std::string_view raw = text_.substr(begin, end - begin);
  for (char c : raw) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return fail();  // escapes: left to the whole parse
  }
  name.assign(raw);
  pos_ = end + 1;
  skip_blanks();
  if (pos_ >= text_.size() || text_[pos_] != ':') return fail();
  ++pos_;
  return true;
}

bool json_text_reader::next_element() { return next_member(']'); }

// Starts on the opening quote and stops behind the closing one. A backslash also skips the
// character after it, so an escaped quote does not end the string.
bool json_text_reader::skip_string() {
  for (++pos_; pos_ < text_.size(); ++pos_) {
    if (text_[pos_] == '\\') {
      ++pos_;
    } else if (text_[pos_] == '"') {
      ++pos_;
      return true;
    }
  }
  return false;
}

// Finds the end of the next value without parsing it. For [1,{"a":2}],5 the depth goes 1, 2, 1, 0
// and the view ends behind the outer ']'. Kinds of brackets are not matched here; the parse in
// read_value does that. A failure may leave the position moved and does not set failed_.
bool json_text_reader::value_text(std::string_view& out) {
  skip_blanks();
  const std::size_t begin = pos_;
  std::size_t depth = 0;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    // Levels are counted as the whole parse counts them: every value is a level, a plain one too (a container of
    // this value opens level first_.size() + depth, a value inside it lies one deeper).
    const bool too_deep_inside = first_.size() + depth + 1 > kMaxJsonDepth;
    if (c == '"') {
      // Strings are passed over whole, so brackets and commas inside them do not count.
      if (too_deep_inside || !skip_string()) return false;
    } else if (c == '{' || c == '[') {
      if (++depth + first_.size() > kMaxJsonDepth) return false;
      ++pos_;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;  // the end of the container holding the value
      ++pos_;
      if (--depth == 0) break;
    } else if (c == '/') {
      return false;  // a comment
    } else if (depth == 0 && (c == ',' || is_json_blank(c))) {
      // Only at depth 0 does a comma or blank end the value; deeper down it belongs to the value.
      break;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return false;  // no JSON outside a string; the value reader would take a zero byte for the text's end
    } else {
      if (c != ' ' && too_deep_inside) return false;  // a plain value (or what separates values) one level too deep
      ++pos_;
    }
    if (depth == 0 && c == '"') break;
  }
  // An unmoved position means that a closing bracket, a comma or the end of the text stood where a
  // value was due.
  if (pos_ == begin || depth != 0) return false;
  out = text_.substr(begin, pos_ - begin);
  return true;
}

// Cuts the value out first and parses it alone, so the tree built is that of one value and not of
// the whole text. The reader is made on first use and kept for the next values.
bool json_text_reader::read_value(Json::Value& value) {
  std::string_view text;
  if (failed_ || !value_text(text)) return fail();
  try {
    if (!reader_) reader_ = make_reader(true);  // "12abc" is no number here, as it is none in the whole text
  } catch (const std::exception&) {
    return fail();
  }
  Json::Value parsed;
  if (!parse_with(*reader_, text.data(), text.data() + text.size(), parsed)) return fail();
  value.swap(parsed);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// json_text_writer

json_text_writer::json_text_writer(drain_fn drain, std::size_t piece) : drain_(std::move(drain)), piece_(piece) {
  // The extra room takes the text that runs a little past the piece size without a new allocation.
  out_.reserve(piece_ + 256);
}

void json_text_writer::put(std::string_view text) { out_.append(text); }

// Hands over all that has gathered, so a piece can be longer than piece_. After a failure the text
// is thrown away, which keeps the buffer from growing while the caller goes on writing.
void json_text_writer::drain_if_full() {
  if (out_.size() < piece_) return;
  if (!failed_ && !drain_(out_)) failed_ = true;
  out_.clear();
}

// Sends the rest. A container still open also makes it false, since the text would be incomplete.
bool json_text_writer::finish() {
  if (!out_.empty() && !failed_ && !drain_(out_)) failed_ = true;
  out_.clear();
  return !failed_ && levels_.empty();
}

void json_text_writer::new_line() {
  out_.push_back('\n');
  out_.append(depth_, '\t');
}

// indented_ means that the position already stands behind a fresh indent. begin_element sets it
// for an array entry, so the '{' of an object there follows directly; after a key it is off and
// the bracket gets its own line.
void json_text_writer::write_with_indent(char c) {
  if (!indented_) new_line();
  out_.push_back(c);
  indented_ = false;
}

// The opening bracket is written only with the first entry, so that close can still write an empty
// container as [] or {} on one line. Later entries just add a comma.
void json_text_writer::open_if_first(level& l) {
  if (l.count++ != 0) {
    out_.push_back(',');
    return;
  }
  write_with_indent(l.object ? '{' : '[');
  ++depth_;
}

// Does nothing at the top or inside an object, where key has already written comma, indent and
// name. For an array entry it does that work itself.
void json_text_writer::begin_element() {
  if (levels_.empty() || levels_.back().object) return;
  open_if_first(levels_.back());
  if (!indented_) new_line();
  indented_ = true;
}

void json_text_writer::scalar(std::string_view text) {
  const bool element = !levels_.empty() && !levels_.back().object;
  begin_element();
  put(text);
  // The entry has used up its indent; without this the next one would follow its comma on the same
  // line.
  if (element) indented_ = false;
  drain_if_full();
}

void json_text_writer::begin_object() {
  begin_element();
  levels_.push_back(level{true, 0});
}

void json_text_writer::begin_array() {
  begin_element();
  levels_.push_back(level{false, 0});
}

// The brackets come from the caller and not from the level, so begin and end calls must pair. For
// {"b":[1,2]} the '[', both numbers and the ']' stand on lines of their own, the numbers one tab
// deeper than the brackets. An empty container never raised depth_, so only the other branch
// lowers it.
void json_text_writer::close(char open, char close) {
  if (levels_.empty()) return;
  const level l = levels_.back();
  levels_.pop_back();
  if (l.count == 0) {
    out_.push_back(open);
    out_.push_back(close);
  } else {
    --depth_;
    write_with_indent(close);
  }
  // An empty container in an array leaves the flag set by begin_element, so it is cleared for the
  // next entry.
  if (!levels_.empty() && !levels_.back().object) indented_ = false;
  drain_if_full();
}

void json_text_writer::end_object() { close('{', '}'); }

void json_text_writer::end_array() { close('[', ']'); }

// Ignored outside an object. It does not drain the buffer; the value that follows does.
void json_text_writer::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object) return;
  open_if_first(levels_.back());
  if (!indented_) new_line();
  put_quoted(name);
  indented_ = false;
  put(" : ");
}

void json_text_writer::string_value(std::string_view utf8) {
  const bool element = !levels_.empty() && !levels_.back().object;
  begin_element();
  put_quoted(utf8);
  if (element) indented_ = false;
  drain_if_full();
}

void json_text_writer::int_value(std::int64_t number) { scalar(std::to_string(number)); }

void json_text_writer::uint_value(std::uint64_t number) { scalar(std::to_string(number)); }

void json_text_writer::bool_value(bool flag) { scalar(flag ? "true" : "false"); }

// Walks the tree by recursion through the same calls a caller would make by hand, so both ways
// give the same layout.
void json_text_writer::value(const Json::Value& v) {
  switch (v.type()) {
    case Json::nullValue:
      scalar("null");
      break;
    case Json::intValue:
      int_value(v.asLargestInt());
      break;
    case Json::uintValue:
      uint_value(v.asLargestUInt());
      break;
    case Json::realValue:
      scalar(Json::valueToString(v.asDouble()));
      break;
    case Json::stringValue:
      string_value(string_of(v));
      break;
    case Json::booleanValue:
      bool_value(v.asBool());
      break;
    case Json::arrayValue:
      begin_array();
      for (Json::ArrayIndex i = 0; i < v.size(); ++i) value(v[i]);
      end_array();
      break;
    case Json::objectValue:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        // The end pointer gives the length, so a name with an inner zero byte is kept whole.
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        key(std::string_view(name, static_cast<size_t>(end - name)));
        value(*it);
      }
      end_object();
      break;
  }
}

// As the tree writer quotes: the escapes of '"', '\\' and the control characters that have one, \u00XX for the
// other control characters, and every character outside ASCII as \uXXXX (a surrogate pair above the basic plane;
// a byte sequence that is no UTF-8 character as U+FFFD).
void json_text_writer::put_quoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  auto hex = [this](unsigned code) {
    const char digits[6] = {'\\', 'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                            kHex[code & 15]};
    out_.append(digits, 6);
  };
  out_.push_back('"');
  const char* c = text.data();
  const char* end = c + text.size();
  for (; c != end; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    switch (b) {
      case '"':
        out_.append("\\\"");
        continue;
      case '\\':
        out_.append("\\\\");
        continue;
      case '\b':
        out_.append("\\b");
        continue;
      case '\f':
        out_.append("\\f");
        continue;
      case '\n':
        out_.append("\\n");
        continue;
      case '\r':
        out_.append("\\r");
        continue;
      case '\t':
        out_.append("\\t");
        continue;
      default:
        break;
    }
    if (b < 0x20) {
      hex(b);
      continue;
    }
    if (b < 0x80) {
      out_.push_back(static_cast<char>(b));
      continue;
    }
    // Stands when too few bytes are left or the lead byte fits no case; then this one byte is
    // consumed and the loop goes on with the next.
    unsigned code = 0xFFFD;
    const std::ptrdiff_t left = end - c;
    auto cont = [c](int n) { return static_cast<unsigned>(static_cast<unsigned char>(c[n])) & 0x3F; };
    if (b < 0xE0) {
      if (left >= 2) {
        // C3 A9 gives 3 << 6 | 0x29 = 0xE9. A result under 0x80 would have fitted in one byte and
        // is replaced.
        const unsigned v = ((b & 0x1Fu) << 6) | cont(1);
        c += 1;
        code = v < 0x80 ? 0xFFFD : v;
      }
    } else if (b < 0xF0) {
      if (left >= 3) {
        // E2 82 AC gives 0x20AC. Surrogate codes are replaced, as are results under 0x800, which
        // have a shorter form.
        const unsigned v = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
        c += 2;
        code = (v >= 0xD800 && v <= 0xDFFF) || v < 0x800 ? 0xFFFD : v;
      }
    } else if (b < 0xF8) {
      if (left >= 4) {
        const unsigned v = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        c += 3;
        code = v < 0x10000 ? 0xFFFD : v;
      }
    }
    if (code < 0x10000) {
      hex(code);
    } else {
      code -= 0x10000;
      hex(0xD800 + ((code >> 10) & 0x3FF));
      hex(0xDC00 + (code & 0x3FF));
    }
  }
  out_.push_back('"');
}

// Takes any kind of root value, where the document loaders want an object. Bytes behind the first
// value are ignored, and `value` changes only on success.
bool parse_json_text(std::string_view text, Json::Value& value) {
  if (text.empty()) return false;
  Json::Value parsed;
  if (!parse_limited(text.data(), text.data() + text.size(), parsed)) return false;
  value.swap(parsed);
  return true;
}

// Turns an exception, such as JsonCpp raises on a wrong type, into false. The object may be partly
// filled by then.
bool json_read_into(Json::Ijsonizable& object, const Json::Value& value, int arg1, int arg2) {
  try {
    return object.from_json(value, arg1, arg2);
  } catch (const std::exception&) {
    return false;
  }
}

// The pointer leads into `object` and holds only while that lives unchanged. Null stands for an
// absent member, a null name or a value that is no object.
const Json::Value* find_member(const Json::Value& object, const char* name) {
  if (!object.isObject() || name == nullptr) return nullptr;
  return object.find(name, name + std::strlen(name));
}

// Cuts the text at its first zero character, as json_to_wstring does on the way back.
bool wstring_to_json(const std::wstring& text, Json::Value& value) {
  std::string utf8 = win::to_utf8(text);
  size_t nul = utf8.find('\0');
  if (nul != std::string::npos) utf8.resize(nul);
  value = Json::Value(utf8);
  return true;
}

bool int_to_json(std::int32_t number, Json::Value& value) {
  value = Json::Value(static_cast<Json::Int>(number));
  return true;
}

bool uint_to_json(std::uint32_t number, Json::Value& value) {
  value = Json::Value(static_cast<Json::UInt>(number));
  return true;
}

// Written as a decimal string, not as a number; json_uint64 reads that form back over the full
// range.
bool uint64_to_json(std::uint64_t number, Json::Value& value) {
  value = Json::Value(std::to_string(number));
  return true;
}

bool bool_to_json(bool flag, Json::Value& value) {
  value = Json::Value(flag);
  return true;
}

// The order matters: isUInt and isInt also accept a real with a whole value in range, so 3.0 gives
// "3", while 2.5 goes on to %f and gives "2.500000". Integers beyond 32 bits, booleans, null and
// containers return false and leave `text` alone.
bool json_to_wstring(const Json::Value& value, std::wstring& text) {
  try {
    if (value.isString()) {
      std::string_view s = string_of(value);
      size_t nul = s.find('\0');
      if (nul != std::string_view::npos) s = s.substr(0, nul);
      text = win::to_wide(s);
      return true;
    }
    if (value.isUInt()) {
      text = std::to_wstring(value.asUInt());
      return true;
    }
    if (value.isInt()) {
      text = std::to_wstring(value.asInt());
      return true;
    }
    if (is_real(value)) {
      // The largest double has 309 digits before the point; with sign, point and six decimals that
      // makes 317 characters.
      wchar_t buf[400];
      swprintf(buf, sizeof buf / sizeof buf[0], L"%f", value.asDouble());
      text = buf;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// A string counts by its leading number: "12abc" gives 12, and a string without digits gives 0 and
// still returns true. On false `number` is untouched.
bool json_int(const Json::Value& value, std::int32_t& number) {
  try {
    if (value.isString()) {
      leading_number n = read_leading_number(string_of(value));
      if (n.overflow) return false;
      // The negative side reaches one further: "-2147483648" passes and "2147483648" does not. The
      // negation below is done in 64 bits because that magnitude does not fit in 32 signed ones.
      if (n.negative ? n.magnitude > 2147483648ull : n.magnitude > 2147483647ull) return false;
      number = n.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(n.magnitude))
                          : static_cast<std::int32_t>(n.magnitude);
      return true;
    }
    if (value.isNumeric() && value.isInt()) {
      number = value.asInt();
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool json_uint(const Json::Value& value, std::uint32_t& number) {
  try {
    if (value.isString()) {
      leading_number n = read_leading_number(string_of(value));
      // Accepts 0 to 4294967295; "-0" passes as 0, "-1" is refused.
      if (n.overflow || n.magnitude > 0xFFFFFFFFull || (n.negative && n.magnitude != 0)) return false;
      number = static_cast<std::uint32_t>(n.magnitude);
      return true;
    }
    if (value.isNumeric() && value.isUInt()) {
      number = value.asUInt();
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Takes an object with two 32-bit halves, a string or a number. Unlike json_int and json_uint it
// refuses a string without digits.
bool json_uint64(const Json::Value& value, std::uint64_t& number) {
  try {
    if (value.isObject()) {
      std::uint32_t high = 0, low = 0;
      // A half that is absent or unreadable counts as 0. With high 1 and low 2 the result is
      // 4294967298.
      if (!json_uint(value.get("high", Json::Value()), high)) high = 0;
      if (!json_uint(value.get("low", Json::Value()), low)) low = 0;
      number = (static_cast<std::uint64_t>(high) << 32) | low;
      return true;
    }
    if (value.isString()) {
      leading_number n = read_leading_number(string_of(value));
      if (!n.digits || n.overflow || (n.negative && n.magnitude != 0)) return false;
      number = n.magnitude;
      return true;
    }
    if (value.isNumeric() && value.isUInt64()) {
      number = value.asUInt64();
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// The return value tells whether the form was understood, `flag` what it said. The strings "0" and
// "false" return false and leave `flag` alone, so a value preset by the caller stands; an empty
// string sets it to false.
bool json_bool(const Json::Value& value, bool& flag) {
  try {
    if (value.isBool()) {
      flag = value.asBool();
      return true;
    }
    if (value.isString()) {
      std::string_view s = string_of(value);
      if (s.empty()) {
        flag = false;
        return true;
      }
      // The OR with 0x20 maps an ASCII capital to its small letter, so "TRUE" matches too.
      if (s.size() == 4 && (s[0] | 0x20) == 't' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'u' &&
          (s[3] | 0x20) == 'e') {
        flag = true;
        return true;
      }
      leading_number n = read_leading_number(s);
      if (n.digits && (n.magnitude != 0 || n.overflow)) {
        flag = true;
        return true;
      }
      return false;
    }
    // Integers beyond 32 bits and reals with a fraction fail this test and are not taken as flags.
    if (value.isNumeric() && value.isInt()) {
      flag = value.asInt() != 0;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace frame
