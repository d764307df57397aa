#pragma once
// The HTTP library's start and end for the whole process (curl_global_init / curl_global_cleanup). The start also
// makes the proxy settings hand their proxy to every request (sproxy's sink -> curlpp::set_http_proxy).
// Kept apart from http_request.h so that callers need none of libcurl's headers.

namespace frame {

// True when the library started.
bool init_http();
void cleanup_http();

}  // namespace frame
