#include "frame/json_doc.h"

#include <windows.h>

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

bool parse_limited(const char* begin, const char* end, Json::Value& value) {
  if (begin == end || static_cast<size_t>(end - begin) > kMaxJsonDocumentSize) return false;
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = false;  // lets the padding zeros of an enciphered document pass
    builder["stackLimit"] = kMaxJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    value = Json::Value();
    std::string errors;
    return reader->parse(begin, end, &value, &errors);
  } catch (const std::exception&) {
    return false;  // JsonCpp raises when the nesting passes the stack limit
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal number of a text as the C library reads it (blanks, a sign, digits). `digits` tells whether
// any digit was read; `overflow` whether the magnitude passed 2^64-1.
struct leading_number {
  bool negative = false;
  bool digits = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
};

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
    if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
    if (!n.overflow) n.magnitude = n.magnitude * 10 + d;
  }
  return n;
}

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

bool encode_json_document(const Json::Value& value, const char* key, std::string& bytes) {
  if (key != nullptr && *key == '\0') return false;
  std::string text;
  try {
    Json::StreamWriterBuilder builder;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    if (writer->write(value, &out) != 0) return false;
    text = out.str();
  } catch (const std::exception&) {
    return false;
  }
  if (key != nullptr) {
    blowfish cipher;
    cipher.set_key(key, std::strlen(key));
    const size_t padded = blowfish::padded_size(text.size());
    text.resize(padded, '\0');
    if (cipher.encrypt(text.data(), text.data(), padded) != padded) return false;
  }
  bytes = std::move(text);
  return true;
}

bool decode_json_document(std::string_view bytes, const char* key, Json::Value& value) {
  if (bytes.empty() || bytes.size() > kMaxJsonDocumentSize) return false;
  if (key != nullptr && *key == '\0') return false;
  std::string plain;
  if (key != nullptr) {
    if (bytes.size() % 8 != 0) return false;  // never written by the program: a damaged file
    plain.resize(bytes.size());
    blowfish cipher;
    cipher.set_key(key, std::strlen(key));
    cipher.decrypt(bytes.data(), plain.data(), bytes.size());
    bytes = plain;
  }
  Json::Value parsed;
  if (!parse_limited(bytes.data(), bytes.data() + bytes.size(), parsed) || !parsed.isObject()) return false;
  value.swap(parsed);
  return true;
}

bool load_json_file(const std::wstring& path, Json::Value& value, const char* key) {
  return load_json_document(path, value, key) == document_load::ok;
}

document_load load_json_document(const std::wstring& path, Json::Value& value, const char* key) {
  if (path.empty()) return document_load::missing;
  if (key != nullptr && *key == '\0') return document_load::failed;  // no key to read it with
  std::string bytes;
  switch (read_whole_file_status(path, bytes, kMaxJsonDocumentSize)) {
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
  if (bytes.empty() || !decode_json_document(bytes, key, value)) return document_load::damaged;
  return document_load::ok;
}

bool save_json_file(const std::wstring& path, const Json::Value& value, const char* key) {
  if (path.empty()) return false;
  std::string bytes;
  if (!encode_json_document(value, key, bytes)) return false;
  const std::wstring folder = folder_of(path);
  if (!folder.empty() && !create_folder_tree(folder)) return false;
  return write_file_atomic(path, bytes);
}

bool parse_json_text(std::string_view text, Json::Value& value) {
  if (text.empty()) return false;
  Json::Value parsed;
  if (!parse_limited(text.data(), text.data() + text.size(), parsed)) return false;
  value.swap(parsed);
  return true;
}

bool json_read_into(Json::Ijsonizable& object, const Json::Value& value, int arg1, int arg2) {
  try {
    return object.from_json(value, arg1, arg2);
  } catch (const std::exception&) {
    return false;
  }
}

const Json::Value* find_member(const Json::Value& object, const char* name) {
  if (!object.isObject() || name == nullptr) return nullptr;
  return object.find(name, name + std::strlen(name));
}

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

bool uint64_to_json(std::uint64_t number, Json::Value& value) {
  value = Json::Value(std::to_string(number));
  return true;
}

bool bool_to_json(bool flag, Json::Value& value) {
  value = Json::Value(flag);
  return true;
}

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
      wchar_t buf[400];
      swprintf(buf, sizeof buf / sizeof buf[0], L"%f", value.asDouble());
      text = buf;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool json_int(const Json::Value& value, std::int32_t& number) {
  try {
    if (value.isString()) {
      leading_number n = read_leading_number(string_of(value));
      if (n.overflow) return false;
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

bool json_uint64(const Json::Value& value, std::uint64_t& number) {
  try {
    if (value.isObject()) {
      std::uint32_t high = 0, low = 0;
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
    if (value.isNumeric() && value.isInt()) {
      flag = value.asInt() != 0;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace frame
