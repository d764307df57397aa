#pragma once
// The release description the update window fetches from the maker's site, and the update window's decisions
// on it, free of windows.
//
// The description is a UTF-8 JSON object. The release for this system is the object "x64" (64-bit Windows) or
// "x86", with "download" (the installer's https URL), "ver" (its dotted version), "sha256" (64 hexadecimal digits)
// and "size" (bytes, an integer):
//   {"x64": {"download": "https://…/setup-1.0.0.2.exe", "ver": "1.0.0.2", "sha256": "…", "size": 123456}}
// When that object lacks "download" or "ver", the root's members stand in for them; "sha256" and "size" are taken
// from the object that gave the "download" in the end. A release is offered only when all four are well formed,
// the download is https, and its version is known to be newer than the running one.
#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// The path of the description on the maker's site.
inline constexpr wchar_t k_release_path[] = L"/tessarine-desktop/release2.json";
// The largest description read.
inline constexpr std::uint64_t k_max_release_description = 1u << 20;

// "https://<site host>/tessarine-desktop/release2.json".
std::wstring release_url();
// The member for this system: "x64" on 64-bit Windows, else "x86".
const char* release_member();

struct release_info {
  std::wstring download;
  std::wstring ver;
  std::string sha256;  // lower case
  std::uint64_t size = 0;
  bool operator==(const release_info&) const = default;
};

// What a check found.
enum class check_result {
  newer,       // a release to offer
  up_to_date,  // a valid release that is not newer
  failed,      // no answer, not 200, not a usable description, an unknown version, or one that cannot be verified
};

// Reads the release for the member ("x64"/"x86") out of a description. False when the text is not a JSON
// object, or "download" or "ver" is missing or empty; `out` is then unchanged.
bool read_release(std::string_view body, const char* member, release_info& out);
// The outcome of a check: the transfer's success (result 0 with status 200), its body, the member, and the
// running version. `out` holds the release when the result is `newer`.
check_result judge_release(bool completed, std::string_view body, const char* member,
                           const std::wstring& running_version, release_info& out);
// A silent check shows its window only for a newer release whose version differs (letter case ignored) from the
// one the user dismissed.
bool silent_check_shows(check_result result, const std::wstring& new_version, const std::wstring& dismissed);

// 64 hexadecimal digits.
bool is_sha256_text(const std::string& text);
// An https URL (scheme in any letter case) with a host.
bool is_https_url(const std::wstring& url);

// The parameters the installer is started with: none for an installed copy, else "-mportable -i" and the
// program's folder, quoted so that the installer reads it back unchanged.
std::wstring installer_parameters(bool portable, const std::wstring& program_folder);

}  // namespace settings
