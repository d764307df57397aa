/*
 * Turns a fetched JSON description into a verdict on whether to offer a release. judge_release
 * drives the flow: it has read_release pick the fields, insists on a digest, a size and an https
 * download, and compares versions last. Results are built in locals and copied to the caller's
 * `out` only on success, and no state is kept between calls.
 */
#include "settings/release_info.h"

#include <json/json.h>

#include <cwctype>

#include "frame/app_paths.h"
#include "frame/cmdline.h"
#include "frame/json_doc.h"
#include "frame/system_info.h"
#include "frame/text_util.h"

namespace settings {

namespace {

// A member read as text; false (text unchanged) when it is missing or does not convert.
bool read_text(const Json::Value& object, const char* name, std::wstring& text) {
  const Json::Value* m = frame::find_member(object, name);
  return m && frame::json_to_wstring(*m, text);
}

// Both values are set together or not at all, so a good digest beside a bad size leaves the caller
// with neither.
bool read_digest(const Json::Value& object, std::string& sha256, std::uint64_t& size) {
  const Json::Value* digest = frame::find_member(object, "sha256");
  const Json::Value* bytes = frame::find_member(object, "size");
  // The type tests come before the conversions, which throw on a value they cannot convert; a size
  // of "10" (text) or -10 ends here.
  if (!digest || !digest->isString() || !bytes || !bytes->isIntegral() || !bytes->isUInt64()) return false;
  std::string text = digest->asString();
  if (!is_sha256_text(text) || bytes->asUInt64() == 0) return false;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  sha256 = text;
  size = bytes->asUInt64();
  return true;
}

}  // namespace

std::wstring release_url() { return L"https://" + frame::site_host() + k_release_path; }

const char* release_member() { return frame::is_64bit_os() ? "x64" : "x86"; }

bool is_sha256_text(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_https_url(const std::wstring& url) {
  if (url.size() <= 8) return false;
  std::wstring scheme = url.substr(0, 8);
  for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  return scheme == L"https://" && url[8] != L'/';
}

bool read_release(std::string_view body, const char* member, release_info& out) {
  Json::Value root;
  if (!frame::parse_json_text(body, root) || !root.isObject()) return false;
  std::wstring download, ver;
  const Json::Value* from = nullptr;  // the object that gave "download"
  if (const Json::Value* arch = frame::find_member(root, member); arch && arch->isObject()) {
    read_text(*arch, "download", download);
    read_text(*arch, "ver", ver);
    if (!download.empty()) from = arch;
  }
  // One missing field sends both back to the root, so a root with both never has its version
  // paired with the member's download.
  if (download.empty() || ver.empty()) {
    // Each member the root has replaces the one read before.
    if (read_text(root, "download", download)) from = &root;
    read_text(root, "ver", ver);
  }
  if (download.empty() || ver.empty()) return false;
  release_info info;
  info.download = download;
  info.ver = ver;
  // The result is ignored on purpose: a release without a digest still reads, and judge_release
  // turns it down.
  if (from) read_digest(*from, info.sha256, info.size);
  out = info;
  return true;
}

check_result judge_release(bool completed, std::string_view body, const char* member,
                           const std::wstring& running_version, release_info& out) {
  release_info info;
  if (!completed || body.size() > k_max_release_description || !read_release(body, member, info)) {
    return check_result::failed;
  }
  if (info.sha256.empty() || info.size == 0 || !is_https_url(info.download)) return check_result::failed;
  const std::optional<int> order = frame::compare_version(info.ver, running_version);
  // A version that cannot be ordered, such as "1.0.x", counts as a failure, not as up to date.
  if (!order) return check_result::failed;
  if (*order <= 0) return check_result::up_to_date;
  out = info;
  return check_result::newer;
}

bool silent_check_shows(check_result result, const std::wstring& new_version, const std::wstring& dismissed) {
  return result == check_result::newer && ::_wcsicmp(new_version.c_str(), dismissed.c_str()) != 0;
}

std::wstring installer_parameters(bool portable, const std::wstring& program_folder) {
  if (!portable) return {};
  return L"-mportable -i" + frame::quote_argument(program_folder, true);
}

}  // namespace settings
