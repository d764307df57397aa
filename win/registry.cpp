/*
 * Owns one registry key handle and turns the status of registry calls into bools. The status goes
 * through done(), which keeps it for last_status(), so the code found there is that of the latest
 * operation, const queries included. Value queries gather into locals and assign the caller's
 * output only on success. The string readers build on query_binary, and the typed setters end in
 * set_binary.
 */
#include "win/registry.h"

#include <climits>
#include <cstring>
#include <utility>

namespace win {

// The source is left null, so its destructor closes nothing; it keeps its own copy of the last
// status.
reg_key::reg_key(reg_key&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), status_(other.status_) {}

reg_key& reg_key::operator=(reg_key&& other) noexcept {
  // Without this test a self-move would close the handle and end up holding null.
  if (this != &other) {
    close();
    key_ = std::exchange(other.key_, nullptr);
    status_ = other.status_;
  }
  return *this;
}

bool reg_key::create(HKEY parent, const std::wstring& subkey, REGSAM access, bool* created, DWORD options) {
  // The held key goes first, so a failure leaves this object empty. `parent` must therefore not be
  // the handle held here: it would be closed before use.
  close();
  DWORD disposition = 0;
  HKEY key = nullptr;
  const bool ok = done(::RegCreateKeyExW(parent, subkey.c_str(), 0, nullptr, options, access, nullptr, &key,
                                         &disposition));
  if (ok) key_ = key;
  if (created) *created = ok && disposition == REG_CREATED_NEW_KEY;
  return ok;
}

bool reg_key::open(HKEY parent, const std::wstring& subkey, REGSAM access) {
  close();
  HKEY key = nullptr;
  if (!done(::RegOpenKeyExW(parent, subkey.c_str(), 0, access, &key))) return false;
  key_ = key;
  return true;
}

void reg_key::close() {
  if (key_) ::RegCloseKey(key_);
  key_ = nullptr;
}

void reg_key::attach(HKEY key) {
  if (key == key_) return;
  close();
  key_ = key;
}

HKEY reg_key::release() { return std::exchange(key_, nullptr); }

bool reg_key::query_info(const wchar_t* name, DWORD* type, DWORD* size) const {
  DWORD t = 0, n = 0;
  if (!done(::RegQueryValueExW(key_, name, nullptr, &t, nullptr, &n))) return false;
  if (type) *type = t;
  if (size) *size = n;
  return true;
}

bool reg_key::query_binary(const wchar_t* name, std::vector<BYTE>& value, DWORD* type) const {
  // The value may grow between the size query and the read: retry a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD t = 0, n = 0;
    if (!done(::RegQueryValueExW(key_, name, nullptr, &t, nullptr, &n))) return false;
    std::vector<BYTE> data(n);
    DWORD got = n;
    const LSTATUS st = ::RegQueryValueExW(key_, name, nullptr, &t, data.empty() ? nullptr : data.data(), &got);
    // The value outgrew the buffer just sized for it, so the next pass asks for the size again.
    if (st == ERROR_MORE_DATA) continue;
    if (!done(st)) return false;
    // It may also have shrunk since the size query; keep the bytes really read.
    data.resize(got);
    value = std::move(data);
    if (type) *type = t;
    return true;
  }
  return done(ERROR_MORE_DATA);
}

bool reg_key::query_dword(const wchar_t* name, DWORD& value) const {
  DWORD type = 0, v = 0, n = sizeof(v);
  const LSTATUS st = ::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &n);
  // Data over four bytes cannot be a DWORD: the string "12" takes six with its null, and is
  // reported as a wrong type.
  if (st == ERROR_MORE_DATA) return done(ERROR_UNSUPPORTED_TYPE);
  if (!done(st)) return false;
  // Shorter data is read without error, so both type and size are checked: three bytes stored as
  // REG_DWORD give n = 3 and are refused.
  if (type != REG_DWORD || n != sizeof(v)) return done(ERROR_UNSUPPORTED_TYPE);
  value = v;
  return true;
}

bool reg_key::query_qword(const wchar_t* name, std::uint64_t& value) const {
  DWORD type = 0, n = sizeof(std::uint64_t);
  std::uint64_t v = 0;
  const LSTATUS st = ::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &n);
  if (st == ERROR_MORE_DATA) return done(ERROR_UNSUPPORTED_TYPE);
  if (!done(st)) return false;
  // A REG_DWORD fits the eight-byte buffer and gets this far with n = 4; it is refused, not
  // widened.
  if (type != REG_QWORD || n != sizeof(v)) return done(ERROR_UNSUPPORTED_TYPE);
  value = v;
  return true;
}

namespace {
// Wide characters of raw value bytes (an odd last byte is dropped).
std::wstring wide_of(const std::vector<BYTE>& data) {
  std::wstring s(data.size() / sizeof(wchar_t), L'\0');
  if (!s.empty()) memcpy(s.data(), data.data(), s.size() * sizeof(wchar_t));
  return s;
}
}  // namespace

bool reg_key::query_string(const wchar_t* name, std::wstring& value) const {
  std::vector<BYTE> data;
  DWORD type = 0;
  if (!query_binary(name, data, &type)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return done(ERROR_UNSUPPORTED_TYPE);
  std::wstring s = wide_of(data);
  // Stored text may hold no null, or several: "abc" without one stays whole, "hi" followed by
  // three is cut to two characters.
  const size_t end = s.find(L'\0');
  if (end != std::wstring::npos) s.resize(end);
  value = std::move(s);
  return true;
}

bool reg_key::query_multi_string(const wchar_t* name, std::vector<std::wstring>& values) const {
  std::vector<BYTE> data;
  DWORD type = 0;
  if (!query_binary(name, data, &type)) return false;
  if (type != REG_MULTI_SZ) return done(ERROR_UNSUPPORTED_TYPE);
  const std::wstring s = wide_of(data);
  std::vector<std::wstring> out;
  size_t pos = 0;
  // For a, null, b, null, null: pos 0 finds end 1 and takes a, pos 2 finds end 3 and takes b, pos
  // 4 finds end 4 and stops. A last string without its null runs to the end of the data.
  while (pos < s.size()) {
    size_t end = s.find(L'\0', pos);
    if (end == std::wstring::npos) end = s.size();
    if (end == pos) break;  // the empty string that ends the list
    out.emplace_back(s, pos, end - pos);
    pos = end + 1;
  }
  values = std::move(out);
  return true;
}

bool reg_key::set_binary(const wchar_t* name, const void* data, DWORD size, DWORD type) {
  return done(::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size));
}

bool reg_key::set_dword(const wchar_t* name, DWORD value) { return set_binary(name, &value, sizeof(value), REG_DWORD); }

bool reg_key::set_qword(const wchar_t* name, std::uint64_t value) {
  return set_binary(name, &value, sizeof(value), REG_QWORD);
}

bool reg_key::set_string(const wchar_t* name, const std::wstring& value, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return done(ERROR_INVALID_PARAMETER);
  const size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  // The system takes the size as a DWORD; a larger count would be cut by the cast below.
  if (bytes > static_cast<size_t>(UINT_MAX)) return done(ERROR_INVALID_PARAMETER);
  return set_binary(name, value.c_str(), static_cast<DWORD>(bytes), type);
}

bool reg_key::set_multi_string(const wchar_t* name, const std::vector<std::wstring>& values) {
  std::wstring block;
  for (const std::wstring& v : values) {
    // An empty string or an embedded null would end the list early when read back.
    if (v.empty() || v.find(L'\0') != std::wstring::npos) return done(ERROR_INVALID_PARAMETER);
    block += v;
    block += L'\0';
  }
  // This null ends the list. With no strings it is the whole block, which query_multi_string reads
  // back as an empty list.
  block += L'\0';
  const size_t bytes = block.size() * sizeof(wchar_t);
  if (bytes > static_cast<size_t>(UINT_MAX)) return done(ERROR_INVALID_PARAMETER);
  return set_binary(name, block.data(), static_cast<DWORD>(bytes), REG_MULTI_SZ);
}

bool reg_key::delete_value(const wchar_t* name) { return done(::RegDeleteValueW(key_, name)); }

bool reg_key::delete_subkey(const std::wstring& subkey) { return done(::RegDeleteKeyW(key_, subkey.c_str())); }

bool reg_key::delete_tree(const std::wstring& subkey) {
  // RegDeleteTreeW with an empty name would empty this key itself; only named sub-keys are removed here.
  if (subkey.empty()) return done(ERROR_INVALID_PARAMETER);
  return done(::RegDeleteTreeW(key_, subkey.c_str()));
}

bool reg_key::has_subkey(const std::wstring& subkey) const {
  HKEY key = nullptr;
  if (!done(::RegOpenKeyExW(key_, subkey.c_str(), 0, KEY_READ, &key))) return false;
  ::RegCloseKey(key);
  return true;
}

bool reg_key::enum_subkey(DWORD index, std::wstring& name) const {
  wchar_t buf[256];  // key names are at most 255 characters
  DWORD len = 256;
  if (!done(::RegEnumKeyExW(key_, index, buf, &len, nullptr, nullptr, nullptr, nullptr))) return false;
  name.assign(buf, len);
  return true;
}

bool reg_key::enum_value(DWORD index, std::wstring& name, DWORD* type) const {
  DWORD max_len = 0;
  if (!done(::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_len,
                               nullptr, nullptr, nullptr)))
    return false;
  // The reported maximum leaves out the terminating null, hence one more character here and in
  // `len`. It is asked anew on each call, as the names may change between calls.
  std::wstring buf(static_cast<size_t>(max_len) + 1, L'\0');
  DWORD len = max_len + 1;
  DWORD t = 0;
  if (!done(::RegEnumValueW(key_, index, buf.data(), &len, nullptr, &t, nullptr, nullptr))) return false;
  buf.resize(len);
  name = std::move(buf);
  if (type) *type = t;
  return true;
}

std::vector<std::wstring> reg_key::subkey_names() const {
  std::vector<std::wstring> names;
  std::wstring name;
  for (DWORD i = 0; enum_subkey(i, name); ++i) names.push_back(name);
  // Running past the last index is the normal end, so it is not left as an error. Any other code
  // stays, and the names gathered before it are still returned.
  if (status_ == ERROR_NO_MORE_ITEMS) status_ = ERROR_SUCCESS;
  return names;
}

std::vector<std::wstring> reg_key::value_names() const {
  std::vector<std::wstring> names;
  std::wstring name;
  for (DWORD i = 0; enum_value(i, name); ++i) names.push_back(name);
  if (status_ == ERROR_NO_MORE_ITEMS) status_ = ERROR_SUCCESS;
  return names;
}

bool reg_key::notify_change(bool watch_subtree, DWORD filter, HANDLE event) {
  // Without an event the call blocks until a change comes. A registration serves one change; call
  // again to hear of the next.
  return done(::RegNotifyChangeKeyValue(key_, watch_subtree ? TRUE : FALSE, filter, event, event ? TRUE : FALSE));
}

}  // namespace win
