/*
 * Keeps the HTTP proxy's settings in the registry and passes them to a sink that another part of
 * the program installs. A non-empty password is written only in its protected form; the text form
 * is decoded when met and written back protected, so even a read can change the registry. load()
 * does that conversion first and then hands the proxy over if it is switched on. Neither the
 * setters nor from_json() call the sink, so a change reaches it only at the next hand_over(). JSON
 * input is read completely into a json_proxy before any setting is written.
 */
#include "frame/sproxy.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <utility>
#include <vector>

#include "frame/blowfish.h"
#include "frame/json_doc.h"
#include "frame/text_util.h"
#include "win/registry.h"
#include "win/strings.h"

// The key of the password's text form (a build setting, see json_doc.cpp).
#ifndef TESSARINE_PROXY_KEY
#define TESSARINE_PROXY_KEY "bdbdkkr"
#endif

namespace frame {

namespace {

// One sink for the process, shared by all sproxy objects. It is built at the first call, so it can
// be set during static initialization too, and it stays empty until set_proxy_sink() fills it.
sproxy::proxy_sink& sink() {
  static sproxy::proxy_sink s;
  return s;
}

// A character's index is its six-bit value. base64_digit() holds the same mapping backwards, so
// the two must agree.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reads three bytes as one 24-bit number and writes it as four six-bit digits. Bytes past the end
// count as zero and their digits become "=": 8 bytes fall into groups of 3, 3 and 2 and give 12
// characters, the last one "=".
std::wstring base64_encode(const unsigned char* data, size_t size) {
  std::wstring out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    unsigned v = unsigned(data[i]) << 16;
    if (i + 1 < size) v |= unsigned(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(i + 1 < size ? kBase64[(v >> 6) & 63] : L'=');
    out.push_back(i + 2 < size ? kBase64[v & 63] : L'=');
  }
  return out;
}

// "=" gives -1 like any foreign character, which is how base64_decode() refuses padding in a wrong
// place.
int base64_digit(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  return -1;
}

// Strict: length a multiple of 4, only the alphabet, "=" only in the last two places.
bool base64_decode(const std::wstring& text, std::string& bytes) {
  // An empty text passes this test, skips the loop and decodes to no bytes.
  if (text.size() % 4 != 0) return false;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int d[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const wchar_t c = text[i + k];
      if (c == L'=' && last && k >= 2) {
        d[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // a digit after "="
      d[k] = base64_digit(c);
      if (d[k] < 0) return false;
    }
    // "QQ==" gives the digits 16, 16, 0, 0 and two pads: v is 0x410000, its top byte 0x41 is
    // written and the two bytes below are dropped.
    const unsigned v = (unsigned(d[0]) << 18) | (unsigned(d[1]) << 12) | (unsigned(d[2]) << 6) | unsigned(d[3]);
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<char>(v));
  }
  // Assigned only here, so a refused text leaves the caller's bytes as they were.
  bytes = std::move(out);
  return true;
}

// clear() alone leaves the characters in memory, and a plain memset before it could be optimized
// away; SecureZeroMemory is not.
void wipe(std::string& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

void wipe(std::wstring& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size() * sizeof(wchar_t));
  s.clear();
}

// CryptProtectData only reads its input, so casting the const away is sound.
// CRYPTPROTECT_UI_FORBIDDEN makes it fail rather than show a prompt. The output buffer is the
// system's and must go back through LocalFree.
bool protect(const std::string& plain, std::vector<BYTE>& blob) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Tessarine proxy", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  blob.assign(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return true;
}

// An empty blob is refused before the system is asked. The system's buffer holds the plain
// password, so it is zeroed before LocalFree, which does not clear it.
bool unprotect(const std::vector<BYTE>& blob, std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
  DATA_BLOB out{};
  if (blob.empty() || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

}  // namespace

void sproxy::set_proxy_sink(proxy_sink s) { sink() = std::move(s); }

const char* sproxy::text_form_key() { return TESSARINE_PROXY_KEY; }

// The form carries no length of its own: the UTF-8 bytes are enciphered into a buffer of the
// padded size, and decode_text_form() finds the end by the first zero byte. 7 bytes take a buffer
// of 8, 9 bytes one of 16.
std::wstring sproxy::encode_text_form(const std::wstring& password) {
  if (password.empty()) return std::wstring();
  std::string bytes = win::to_utf8(password);
  const size_t padded = blowfish::padded_size(bytes.size());
  std::string buf(padded, '\0');
  blowfish cipher;
  cipher.set_key(text_form_key(), std::strlen(text_form_key()));
  cipher.encrypt(bytes.data(), buf.data(), bytes.size());
  wipe(bytes);
  return base64_encode(reinterpret_cast<const unsigned char*>(buf.data()), buf.size());
}

// Needs the key the text was encoded with. The result says only that the Base64 was well formed; a
// wrong key is not noticed here. On false `password` is untouched.
bool sproxy::decode_text_form(const std::wstring& text, std::wstring& password) {
  std::string bytes;
  if (!base64_decode(text, bytes)) return false;
  std::string plain(blowfish::padded_size(bytes.size()), '\0');
  blowfish cipher;
  cipher.set_key(text_form_key(), std::strlen(text_form_key()));
  cipher.decrypt(bytes.data(), plain.data(), bytes.size());
  password = from_utf8(plain);  // the text ends at the first zero byte
  wipe(plain);
  return true;
}

// The registry type tells the two forms apart: REG_BINARY is the protected one, REG_SZ the text
// form. If storing the converted password fails, the caller still gets it and the text form stays
// for the next read.
std::wstring sproxy::password() const {
  win::reg_key key;
  if (!key.open(HKEY_CURRENT_USER, key_path(), KEY_READ)) return std::wstring();
  std::vector<BYTE> data;
  DWORD type = 0;
  if (!key.query_binary(kPassword, data, &type) || data.empty()) return std::wstring();
  if (type == REG_BINARY) {
    std::string plain;
    if (!unprotect(data, plain)) return std::wstring();
    std::wstring pw = win::to_wide(plain);
    wipe(plain);
    return pw;
  }
  if (type == REG_SZ) {
    key.close();
    std::wstring text = read_string(kPassword);
    std::wstring pw;
    if (text.empty() || !decode_text_form(text, pw)) return std::wstring();
    if (!pw.empty()) set_password(pw);  // replace the text form
    return pw;
  }
  return std::wstring();
}

// An empty password is not protected but stored as an empty REG_SZ, which password() reads back as
// none. When protect() fails, the write is skipped and the old value remains.
bool sproxy::set_password(const std::wstring& password) const {
  win::reg_key key;
  if (!key.create(HKEY_CURRENT_USER, key_path(), KEY_READ | KEY_WRITE)) return false;
  if (password.empty()) return key.set_string(kPassword, std::wstring());
  std::string plain = win::to_utf8(password);
  std::vector<BYTE> blob;
  const bool ok = protect(plain, blob);
  wipe(plain);
  return ok && key.set_binary(kPassword, blob.data(), static_cast<DWORD>(blob.size()), REG_BINARY);
}

// Without a user name the stored password is not even read. `this->` is needed because the
// parameter hides the method of the same name.
bool sproxy::credentials(std::wstring& user, std::wstring& password) const {
  user = username();
  password = user.empty() ? std::wstring() : this->password();
  if (!user.empty() && !password.empty()) return true;
  user.clear();
  wipe(password);
  return false;
}

bool sproxy::migrate_password() const {
  win::reg_key key;
  DWORD type = 0, size = 0;
  if (!key.open(HKEY_CURRENT_USER, key_path(), KEY_READ) || !key.query_info(kPassword, &type, &size)) return false;
  // The size is in bytes and includes the terminating zero, so a value of up to 2 bytes is an
  // empty text with nothing to convert.
  if (type != REG_SZ || size <= sizeof(wchar_t)) return false;
  key.close();
  password();  // reading the text form stores it protected
  return true;
}

// Any non-zero switch counts as on. While off, the sink still gets a call with three empty
// strings, so that a proxy handed over earlier can be dropped.
void sproxy::hand_over() const {
  if (!sink()) return;
  if (enabled() == 0) {
    sink()(std::string(), std::string(), std::string());
    return;
  }
  std::wstring user, password;
  // The result can be ignored: on false both texts are empty, and the server goes out without
  // credentials.
  credentials(user, password);
  std::string password_utf8 = win::to_utf8(password);
  wipe(password);
  sink()(win::to_utf8(server()), win::to_utf8(user), password_utf8);
  wipe(password_utf8);
}

// The conversion runs even while the proxy is off; the sink is then not called at all.
void sproxy::load() const {
  migrate_password();
  if (enabled() != 0) hand_over();
}

bool sproxy::to_json(Json::Value& value) const {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  uint_to_json(static_cast<std::uint32_t>(enabled()), value["open"]);
  wstring_to_json(server(), value["server"]);
  wstring_to_json(username(), value["username"]);
  return true;
}

// Members that are absent keep the defaults of json_proxy: {"server": "s"} reads as switched off
// with no user. On false `out` may be partly filled and must not be used.
bool sproxy::read_json(const Json::Value& value, json_proxy& out) const {
  if (!value.isObject()) return false;
  const Json::Value* open = find_member(value, "open");
  const Json::Value* server = find_member(value, "server");
  const Json::Value* user = find_member(value, "username");
  const Json::Value* password = find_member(value, "pwd");
  if (!open && !server && !user && !password) return false;
  std::uint32_t open_value = 0;
  if ((open && !json_uint(*open, open_value)) || (server && !json_to_wstring(*server, out.server)) ||
      (user && !json_to_wstring(*user, out.user)) || (password && !json_to_wstring(*password, out.password))) {
    return false;
  }
  out.open = static_cast<int>(open_value);
  // A file without a password names this very proxy and user, or its proxy has none: the one stored here goes
  // only to the server it was given for.
  out.keeps_password = !password && out.server == this->server() && out.user == username();
  return true;
}

// Compares the password last, so the stored one is decrypted only when switch, server and user all
// match and the file's password is to be used.
bool sproxy::changed_by(const Json::Value& value) const {
  json_proxy p;
  if (!read_json(value, p)) return false;
  if (p.open != enabled() || p.server != server() || p.user != username()) return true;
  if (p.keeps_password) return false;
  std::wstring stored = password();
  const bool changed = stored != p.password;
  wipe(stored);
  wipe(p.password);
  return changed;
}

// keeps_password was settled in read_json() against the old server and user; after the setters
// below that comparison would always match. A file for another server without "pwd" therefore
// empties the stored password.
bool sproxy::from_json(const Json::Value& value) const {
  json_proxy p;
  if (!read_json(value, p)) return false;
  set_enabled(p.open);
  set_server(p.server);
  set_username(p.user);
  if (!p.keeps_password) set_password(p.password);
  wipe(p.password);
  return true;
}

}  // namespace frame
