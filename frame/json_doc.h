#pragma once
// JSON documents of the program and the member conversions every JSON reader and writer uses.
//
// A document is one JSON text (UTF-8, written by JsonCpp's stream writer with its default settings), stored
// either plain (no key) or enciphered with the program's blowfish (ECB, last block padded with zero bytes, no
// header) under a key. Saves are atomic (atomic_file.h) and refuse a document whose file would be larger than the
// size limit (max_document_size), leaving the old file as it is. Loads refuse, with false: a missing or empty file,
// one larger than that limit, an enciphered file whose length is not a multiple of 8, a text that does not
// parse, nests deeper than kMaxJsonDepth or whose top value is not an object.
//
// Readers (json_*) never throw and leave their target untouched when they answer false.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/atomic_file.h"

namespace Json {

// An object that stores itself as JSON. The two integers are free for the object's use (a box view reading
// itself gets the parent element id and the element id of its container).
class Ijsonizable {
 public:
  virtual ~Ijsonizable() = default;
  virtual bool to_json(Json::Value& value, int arg1 = 0, int arg2 = 0) = 0;
  virtual bool from_json(const Json::Value& value, int arg1 = 0, int arg2 = 0) = 0;
};

}  // namespace Json

namespace frame {

// Limits of what a document or JSON text may be.
constexpr std::size_t kMaxJsonDocumentSize = 64u * 1024u * 1024u;
constexpr unsigned kMaxJsonDepth = 256;
// The size limit in force for loads and saves alike: what a save writes, a load reads back (kMaxJsonDocumentSize;
// tests set a smaller one, 0 brings the default back).
std::size_t max_document_size();
void set_max_document_size(std::size_t bytes);

// Keys of the enciphered documents: settings of the build whose defaults are the program's own keys (a build with
// other keys cannot read files written with these).
// The cache key enciphers "desk.cache", "mirror.cache", "quick.cache" and the saved layout files; the backup key
// enciphers exported backups and "desk.backup".
const char* cache_document_key();
const char* backup_document_key();

// Loads a document. `key` null: plain form; an empty key is refused. On false `value` must not be relied on
// (it is untouched when the file could not be read, null or partial after a failed parse).
bool load_json_file(const std::wstring& path, Json::Value& value, const char* key = nullptr);

// How loading a document went: `damaged` is a file that was there and readable but holds no document under the
// key (empty, too large, a length the cipher never writes, a text that does not parse); `locked` one that
// another program keeps from being read (see file_read); `failed` any other read failure.
enum class document_load { ok, missing, locked, failed, damaged };
document_load load_json_document(const std::wstring& path, Json::Value& value, const char* key = nullptr);

// Reads a document's text: read and deciphered as load_json_document does (the same outcomes for a file that is
// missing, locked, unreadable, empty, too large or of a length the cipher never writes), but not parsed.
document_load read_json_document_text(const std::wstring& path, std::string& text, const char* key = nullptr);

// Walks a JSON text without making a tree of all of it: a large document is read one part at a time, each part
// parsed on its own (parse_json_text) and dropped before the next, so that the whole tree never exists. It
// understands plain JSON only: anything else (comments, a trailing comma, a key with escapes, nesting deeper than
// kMaxJsonDepth, a damaged text) makes it fail, and the caller then parses the whole text as before.
//
//   json_text_reader in(text);
//   std::string name;
//   if (in.begin_object()) while (in.next_key(name)) { Json::Value v; in.read_value(v); ... }
//   if (in.failed()) ... parse the whole text instead
class json_text_reader {
 public:
  explicit json_text_reader(std::string_view text) : text_(text) {}

  bool failed() const { return failed_; }
  // Whether the next value is an object / an array (nothing is consumed).
  bool at_object();
  bool at_array();
  // Enters the object / array that comes next; false (and failed) when it is none.
  bool begin_object();
  bool begin_array();
  // The next member's name of the object entered last, positioned at its value; false at the object's end (the
  // object is left) or on a failure.
  bool next_key(std::string& name);
  // Whether the array entered last has another element (positioned at it); false at its end (the array is left).
  bool next_element();
  // The next value, parsed on its own; false (and failed) when it does not parse.
  bool read_value(Json::Value& value);

 private:
  void skip_blanks();
  bool fail();
  bool next_member(char close);
  bool skip_string();
  bool value_text(std::string_view& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<bool> first_;  // per level entered: no member read yet
  bool failed_ = false;
  std::unique_ptr<Json::CharReader> reader_;  // made once, for every value
};

// Saves a document atomically, creating missing folders. `key` null: plain form; an empty key is refused.
// `temp`: temp_name::unique for a file in a folder the user chose (frame/atomic_file.h).
bool save_json_file(const std::wstring& path, const Json::Value& value, const char* key = nullptr,
                    bool* too_large = nullptr, temp_name temp = temp_name::beside);

// The document bytes as save_json_file writes them, and the reverse (used by the two functions above).
bool encode_json_document(const Json::Value& value, const char* key, std::string& bytes);
bool decode_json_document(std::string_view bytes, const char* key, Json::Value& value);

// Writes JSON text a piece at a time exactly as the documents are laid out (JsonCpp's styled stream writer with its
// default settings: a tab per level, " : " after a key, every non-empty object and array over several lines, text
// outside ASCII as \u escapes), so that a large document can be written straight from plain records, with no tree
// of values and no buffer for all of it. The caller gives an object's keys in ascending byte order, as a tree of
// values holds them. The text goes to `drain` in pieces of about `piece` bytes, and the rest at finish().
//
//   json_text_writer out([&](std::string_view text) { return sink.write(text); });
//   out.begin_object(); out.key("id"); out.uint_value(7); out.end_object();
//   bool ok = out.finish();
class json_text_writer {
 public:
  using drain_fn = std::function<bool(std::string_view)>;
  explicit json_text_writer(drain_fn drain, std::size_t piece = 64 * 1024);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member of the object being written; its value follows.
  void key(std::string_view name);
  void string_value(std::string_view utf8);
  void int_value(std::int64_t number);
  void uint_value(std::uint64_t number);
  void bool_value(bool flag);
  // A whole value as the tree writer writes it.
  void value(const Json::Value& value);

  // Hands over the text still held; false when any piece could not be taken.
  bool finish();

 private:
  struct level {
    bool object = false;
    std::size_t count = 0;
  };
  void put(std::string_view text);
  void put_quoted(std::string_view utf8);
  void write_with_indent(char c);
  void new_line();
  void open_if_first(level& l);
  void begin_element();   // before a value in an array
  void scalar(std::string_view text);
  void close(char open, char close);
  void drain_if_full();

  drain_fn drain_;
  std::size_t piece_;
  std::string out_;
  std::vector<level> levels_;
  std::size_t depth_ = 0;
  bool indented_ = true;
  bool failed_ = false;
};

// Saves a document whose text `write_text` writes (one JSON value), atomically, as save_json_file does: the text is
// enciphered and written in pieces as it is made. False when the text or any step of the save failed, or when the
// file would be larger than the size limit (`too_large`, when given, tells that); the old file is then untouched.
bool save_json_document(const std::wstring& path, const char* key, const std::function<void(json_text_writer&)>& write_text,
                        bool* too_large = nullptr, temp_name temp = temp_name::beside);

// Parses a UTF-8 JSON text held in memory (any kind of top value). False for an empty text, a parse error, a
// text over the size or depth limit.
bool parse_json_text(std::string_view text, Json::Value& value);

// Calls the object's read operation; false also when it raises an error.
bool json_read_into(Json::Ijsonizable& object, const Json::Value& value, int arg1 = 0, int arg2 = 0);

// The member `name` of an object; null when `object` is not an object or has no such member.
const Json::Value* find_member(const Json::Value& object, const char* name);

// Writers: each replaces `value` and returns true.
bool wstring_to_json(const std::wstring& text, Json::Value& value);  // a UTF-8 string
bool int_to_json(std::int32_t number, Json::Value& value);           // a signed integer
bool uint_to_json(std::uint32_t number, Json::Value& value);         // an unsigned integer
bool uint64_to_json(std::uint64_t number, Json::Value& value);       // a string of decimal digits
bool bool_to_json(bool flag, Json::Value& value);                    // a boolean

// Readers: true when they stored a value; false (target untouched) when the value does not convert.
// json_to_wstring: a string (up to its first zero byte), an integer in the signed or unsigned 32-bit range as
//   decimal digits, any other real as "%f".
// json_int / json_uint: an integral number in range, or a string's leading decimal number (no digits: 0);
//   a string number out of range, or negative for json_uint, does not convert.
// json_uint64: an object {"high", "low"}, a decimal string, or an integral number from 0 to 2^64-1.
// json_bool: a boolean; an integral number in the signed 32-bit range (!= 0); a string: empty -> false,
//   "true" in any case or a non-zero leading number -> true, anything else does not convert.
bool json_to_wstring(const Json::Value& value, std::wstring& text);
bool json_int(const Json::Value& value, std::int32_t& number);
bool json_uint(const Json::Value& value, std::uint32_t& number);
bool json_uint64(const Json::Value& value, std::uint64_t& number);
bool json_bool(const Json::Value& value, bool& flag);

}  // namespace frame
