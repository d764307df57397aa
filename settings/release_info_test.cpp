// The update window's decisions on a release description, without windows.
#include "settings/release_info.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

namespace settings {
namespace {

// Ends in upper case so that the tests see the digest both accepted and folded to lower case.
const std::string kDigest = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
const std::string kDigestLower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// A fragment without braces or outer commas, to be spliced into the x64 object or the root; where
// it lands decides whether the release gets a digest.
const std::string kVerified = "\"sha256\":\"" + kDigest + "\",\"size\":1234";

// Each row is read for "x64". The digest and size expected tell which object supplied the
// download: when the root's download replaces the member's, the member's digest is dropped and the
// row expects "" and 0.
TEST(ReleaseInfo, TheSystemsObjectAndTheRootGiveTheRelease) {
  const struct {
    const char* name;
    std::string body;
    bool read;
    release_info expected;
  } cases[] = {
      {"x64 object", R"({"x64":{"download":"https://a/x64.exe","ver":"2.0",)" + kVerified +
                         R"(},"download":"https://a/root.exe","ver":"3.0"})",
       true, {L"https://a/x64.exe", L"2.0", kDigestLower, 1234}},
      {"root only", R"({"download":"https://a/root.exe","ver":"3.0",)" + kVerified + "}", true,
       {L"https://a/root.exe", L"3.0", kDigestLower, 1234}},
      {"x64 without ver takes both from the root", R"({"x64":{"download":"https://a/x64.exe",)" + kVerified +
                                                       R"(},"download":"https://a/root.exe","ver":"3.0"})",
       true, {L"https://a/root.exe", L"3.0", "", 0}},
      {"x64 without ver, root with ver only", R"({"x64":{"download":"https://a/x64.exe",)" + kVerified +
                                                  R"(},"ver":"3.0"})",
       true, {L"https://a/x64.exe", L"3.0", kDigestLower, 1234}},
      {"numbers read as text", R"({"x64":{"download":"https://a/x.exe","ver":2}})", true,
       {L"https://a/x.exe", L"2", "", 0}},
      {"x86 only", R"({"x86":{"download":"https://a/x86.exe","ver":"2.0"}})", false, {}},
      {"no ver anywhere", R"({"x64":{"download":"https://a/x64.exe"}})", false, {}},
      {"not an object", R"(["https://a/x.exe"])", false, {}},
      {"not JSON", "<html>", false, {}},
      {"empty", "", false, {}},
  };
  for (const auto& c : cases) {
    // Marker values: a failed read must leave them, and a successful one must replace them all, so
    // the 7 has to become 0 when the description has no size.
    release_info out{L"untouched", L"", "", 7};
    EXPECT_EQ(read_release(c.body, "x64", out), c.read) << c.name;
    const release_info untouched{L"untouched", L"", "", 7};
    EXPECT_EQ(out, c.read ? c.expected : untouched) << c.name;
  }
}

TEST(ReleaseInfo, OnlyACompleteVerifiableNewerHttpsReleaseIsOffered) {
  // The digest_and_size text brings its own leading comma, so a row can leave out either part and
  // the JSON stays well formed.
  const auto body = [](const std::string& ver, const std::string& digest_and_size,
                       const std::string& url = "https://a/setup.exe") {
    return R"({"x64":{"download":")" + url + R"(","ver":")" + ver + "\"" + digest_and_size + "}}";
  };
  const std::string digest = ",\"sha256\":\"" + kDigest + "\"";
  const struct {
    const char* name;
    bool completed;
    std::string body;
    check_result result;
  } cases[] = {
      {"newer", true, body("1.0.0.2", digest + ",\"size\":10"), check_result::newer},
      {"newer, longer", true, body("1.0.0.1.1", digest + ",\"size\":10"), check_result::newer},
      {"transfer failed", false, body("1.0.0.2", digest + ",\"size\":10"), check_result::failed},
      {"equal", true, body("1.0.0.1", digest + ",\"size\":10"), check_result::up_to_date},
      {"older", true, body("0.9.9.9", digest + ",\"size\":10"), check_result::up_to_date},
      {"unknown version", true, body("1.0.x", digest + ",\"size\":10"), check_result::failed},
      {"no sha256", true, body("1.0.0.2", ",\"size\":10"), check_result::failed},
      {"no size", true, body("1.0.0.2", digest), check_result::failed},
      {"short sha256", true, body("1.0.0.2", ",\"sha256\":\"" + kDigest.substr(1) + "\",\"size\":10"),
       check_result::failed},
      {"sha256 not hex", true, body("1.0.0.2", ",\"sha256\":\"" + std::string(64, 'g') + "\",\"size\":10"),
       check_result::failed},
      {"size as text", true, body("1.0.0.2", digest + ",\"size\":\"10\""), check_result::failed},
      {"size 0", true, body("1.0.0.2", digest + ",\"size\":0"), check_result::failed},
      {"negative size", true, body("1.0.0.2", digest + ",\"size\":-10"), check_result::failed},
      {"http download", true, body("1.0.0.2", digest + ",\"size\":10", "http://a/setup.exe"), check_result::failed},
      {"other scheme", true, body("1.0.0.2", digest + ",\"size\":10", "file:///c:/setup.exe"),
       check_result::failed},
      {"not JSON", true, "<html>404</html>", check_result::failed},
  };
  for (const auto& c : cases) {
    release_info out;
    EXPECT_EQ(judge_release(c.completed, c.body, "x64", L"1.0.0.1", out), c.result) << c.name;
    // An up_to_date result also leaves `out` empty, although the release was read in full by then.
    EXPECT_EQ(out.download.empty(), c.result != check_result::newer) << c.name;
  }
}

// An empty dismissed version stands for nothing dismissed, and a difference in letter case alone
// (2a against 2A) still counts as the dismissed one. The last row has differing texts and is still
// false, because the result is tested first.
TEST(ReleaseInfo, ASilentCheckShowsOnlyANewerVersionNotDismissed) {
  EXPECT_TRUE(silent_check_shows(check_result::newer, L"1.0.0.2", L""));
  EXPECT_TRUE(silent_check_shows(check_result::newer, L"1.0.0.2", L"1.0.0.1"));
  EXPECT_FALSE(silent_check_shows(check_result::newer, L"1.0.0.2a", L"1.0.0.2A"));
  EXPECT_FALSE(silent_check_shows(check_result::up_to_date, L"", L""));
  EXPECT_FALSE(silent_check_shows(check_result::failed, L"", L"x"));
}

// Reads the parameters back with the system's own parser instead of comparing quoted text, so the
// check is on what a started program would receive.
TEST(ReleaseInfo, InstallerParametersReadBackAsTheFolder) {
  EXPECT_EQ(installer_parameters(false, L"C:\\Tessarine"), L"");
  // The hard cases are spaces, a quote inside, and one or two backslashes at the end, which would
  // escape the closing quote if they were not doubled.
  for (const std::wstring folder : {L"C:\\Tessarine", L"C:\\Program Files\\Tess arine", L"C:\\ends with\\",
                                    L"C:\\a\"b", L"C:\\x\\\\"}) {
    const std::wstring parameters = installer_parameters(true, folder);
    // The quote follows -i without a space, which keeps the switch and the folder one argument.
    EXPECT_EQ(parameters.rfind(L"-mportable -i\"", 0), 0u);
    int argc = 0;
    // The parser treats the first word as the program's name under different rules, so a name is
    // put in front and the parameters start at argv[1].
    wchar_t** argv = CommandLineToArgvW((L"setup.exe " + parameters).c_str(), &argc);
    // Stops before argv[1] and argv[2] are read if a folder with spaces was split into more
    // arguments.
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], L"-mportable");
    EXPECT_EQ(std::wstring(argv[2]), L"-i" + folder);
    // The parser returns the pointers and texts in one block, so a single LocalFree releases
    // everything.
    LocalFree(argv);
  }
  // Pins the exact text as well: the folder is quoted even when it has no spaces.
  EXPECT_EQ(installer_parameters(true, L"C:\\Tessarine"), L"-mportable -i\"C:\\Tessarine\"");
}

TEST(ReleaseInfo, UrlAndDigestForms) {
  EXPECT_TRUE(is_https_url(L"https://localhost:1/x"));
  EXPECT_TRUE(is_https_url(L"HTTPS://host"));
  EXPECT_FALSE(is_https_url(L"https:///x"));
  // Exactly 8 characters, the longest text that the length check alone refuses.
  EXPECT_FALSE(is_https_url(L"https://"));
  EXPECT_FALSE(is_https_url(L"http://host"));
  EXPECT_TRUE(is_sha256_text(kDigest));
  // 65 digits, all hexadecimal, so only the length can fail it.
  EXPECT_FALSE(is_sha256_text(kDigest + "0"));
}

}  // namespace
}  // namespace settings
