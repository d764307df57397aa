#pragma once
// Proxy settings of the HTTP task queue: switch, server, user name and password, in
// HKEY_CURRENT_USER\Software\Tessarine\setting\proxy.
//
// The password is stored protected for the current user (CryptProtectData) as the REG_BINARY value "pwd".
// The program's text form of it, REG_SZ Base64 of its UTF-8 bytes enciphered with the program's blowfish under
// the proxy key, is read as well and replaced by the protected form at the next load or read. The password
// never goes into the JSON export.
#include <json/json.h>

#include <functional>
#include <string>

#include "frame/settings_group.h"

namespace frame {

class sproxy : public settings_group {
 public:
  static constexpr wchar_t kOpen[] = L"open";
  static constexpr wchar_t kServer[] = L"server";
  static constexpr wchar_t kUsername[] = L"username";
  static constexpr wchar_t kPassword[] = L"pwd";

  sproxy() : settings_group(L"proxy") {}

  // Receives the proxy (server, user name and password, UTF-8, the two kept apart so that either may hold a ':')
  // when the load step hands it over; the HTTP task queue installs it (set_http_proxy).
  using proxy_sink =
      std::function<void(const std::string& server, const std::string& user, const std::string& password)>;
  static void set_proxy_sink(proxy_sink sink);

  int enabled() const { return read_int(kOpen, 0); }  // non-zero: use the proxy
  void set_enabled(int v) const { write_int(kOpen, v); }
  std::wstring server() const { return read_string(kServer); }
  void set_server(const std::wstring& s) const { write_string(kServer, s); }
  std::wstring username() const { return read_string(kUsername); }
  void set_username(const std::wstring& s) const { write_string(kUsername, s); }
  // The plain password; empty when none is stored or it cannot be read.
  std::wstring password() const;
  // Stores the password protected; an empty text stores an empty value. False when it could not be protected
  // or written (the stored value is then unchanged).
  bool set_password(const std::wstring& password) const;
  // The user name and the password the proxy is given: true with both when both are set; false with two empty
  // texts when either is missing (no credentials are sent then).
  bool credentials(std::wstring& user, std::wstring& password) const;
  // Hands the proxy to the sink now: server and credentials while switched on, empty strings while off.
  void hand_over() const;

  // Load step: replaces a password stored in the text form, then hands the proxy over when it is switched on.
  void load() const;

  // {"open", "server", "username"}; the password is left out.
  bool to_json(Json::Value& value) const;
  // Takes a backup's proxy whole or not at all: "open", "server", "username" and "pwd", a missing one as off or
  // empty. The password stored here stays only when the file has none and names the same server and user. False,
  // and nothing changed, when `value` is not an object, has none of them, or one of them is not of its type.
  bool from_json(const Json::Value& value) const;
  // True when from_json(value) would change the proxy in use (the user is then told).
  bool changed_by(const Json::Value& value) const;

  // The text form (see the top of this file) and its key (a build setting; the default is the program's key).
  static const char* text_form_key();
  static std::wstring encode_text_form(const std::wstring& password);
  // False for a text that is not padded standard Base64.
  static bool decode_text_form(const std::wstring& text, std::wstring& password);

 private:
  struct json_proxy {
    int open = 0;
    std::wstring server, user, password;
    bool keeps_password = false;
  };
  bool read_json(const Json::Value& value, json_proxy& out) const;
  bool migrate_password() const;
};

}  // namespace frame
