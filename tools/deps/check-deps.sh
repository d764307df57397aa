#!/usr/bin/env bash
# Checks a prefix made by build-deps.sh: builds a small program that uses JsonCpp,
# curlpp/libcurl and libcrypto, once with the plain compiler driver and once through
# the installed CMake packages, and runs the result under Wine when it is there.
#
#   tools/deps/check-deps.sh PREFIX
#
# The architecture is taken from the prefix path (<arch>-w64-mingw32/prefix).
# Exit status is non-zero when anything fails.

set -euo pipefail

log() { printf '[check-deps] %s\n' "$*" >&2; }
die() { printf '[check-deps] ERROR: %s\n' "$*" >&2; exit 1; }

[ $# -eq 1 ] || die "usage: check-deps.sh PREFIX"
[ -d "$1/include" ] && [ -d "$1/lib" ] || die "not a dependency prefix: $1"
PREFIX=$(cd "$1" && pwd)

case "$PREFIX" in
    */i686-w64-mingw32/prefix) ARCH=i686 ;;
    *) ARCH=x86_64 ;;
esac
TRIPLET=$ARCH-w64-mingw32
CXX=$TRIPLET-g++-posix
command -v "$CXX" >/dev/null 2>&1 || die "$CXX not found"

WORK=$(mktemp -d /tmp/check-deps.XXXXXX)
WINE_SERVER=""
cleanup() {
    if [ -n "$WINE_SERVER" ]; then
        WINEPREFIX=$WORK/wineprefix "$WINE_SERVER" -k >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

cat >"$WORK/main.cpp" <<'EOF'
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <curlpp/Easy.hpp>
#include <curlpp/Options.hpp>
#include <curlpp/cURLpp.hpp>
#include <json/json.h>
#include <openssl/evp.h>

static bool checkJson()
{
    Json::Value value;
    value["name"] = "deps";
    value["count"] = 3;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, value);

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value back;
    std::string errors;
    const bool ok = reader->parse(text.data(), text.data() + text.size(), &back, &errors)
        && back["name"].asString() == "deps" && back["count"].asInt() == 3;
    std::printf("jsoncpp: %s %s\n", text.c_str(), ok ? "ok" : "FAILED");
    return ok;
}

static bool checkCurl()
{
    bool ok = false;
    try {
        curlpp::Cleanup cleanup;
        curlpp::Easy request; // curl_easy_init
        request.setOpt(curlpp::options::Url("https://localhost/"));
        request.setOpt(curlpp::options::Timeout(5));
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        ok = request.getHandle() != nullptr && (info->features & CURL_VERSION_SSL)
            && info->ssl_version && std::strstr(info->ssl_version, "Schannel")
            && (info->features & CURL_VERSION_LIBZ);
        std::printf("curl: %s, %s, zlib %s %s\n", info->version,
                    info->ssl_version ? info->ssl_version : "no TLS",
                    info->libz_version ? info->libz_version : "none", ok ? "ok" : "FAILED");
    } catch (const std::exception& e) {
        std::printf("curl: exception %s FAILED\n", e.what());
    }
    return ok;
}

static bool checkCrypto()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
    if (EVP_Digest("abc", 3, digest, &length, EVP_md5(), nullptr) != 1)
        length = 0;
    for (unsigned int i = 0; i < length; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const bool ok = std::strcmp(hex, "900150983cd24fb0d6963f7d28e17f72") == 0;
    std::printf("libcrypto: md5(abc)=%s %s\n", hex, ok ? "ok" : "FAILED");
    return ok;
}

int main()
{
    const bool json = checkJson();
    const bool curl = checkCurl();
    const bool crypto = checkCrypto();
    std::printf("%s\n", json && curl && crypto ? "ALL OK" : "SOME FAILED");
    return json && curl && crypto ? 0 : 1;
}
EOF

# 1. Plain compiler driver, the link line a consumer without CMake uses.
LIBS=(-lcurlpp -ljsoncpp -lcurl -lcrypto -lz
      -lws2_32 -lcrypt32 -lbcrypt -lsecur32 -ladvapi32 -luser32 -lgdi32 -lwinmm)
log "compiling and linking with $CXX -static"
if ! "$CXX" -std=c++17 -O2 -static -DCURL_STATICLIB -DCURL_DISABLE_DEPRECATION -I"$PREFIX/include" \
        "$WORK/main.cpp" -o "$WORK/check-plain.exe" -L"$PREFIX/lib" "${LIBS[@]}" >"$WORK/plain.log" 2>&1; then
    cat "$WORK/plain.log" >&2
    die "plain compile/link failed"
fi

# 2. Through the installed CMake packages.
cat >"$WORK/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(check_deps CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(jsoncpp CONFIG REQUIRED)
find_package(curlpp CONFIG REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
add_executable(check-cmake main.cpp)
target_link_libraries(check-cmake PRIVATE curlpp::curlpp JsonCpp::JsonCpp OpenSSL::Crypto)
target_link_options(check-cmake PRIVATE -static)
EOF
cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $ARCH)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $TRIPLET-windres)
set(CMAKE_FIND_ROOT_PATH "$PREFIX" /usr/$TRIPLET)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
log "building through the CMake packages (jsoncpp, curlpp -> CURL, OpenSSL)"
if ! { cmake -S "$WORK" -B "$WORK/build" -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" -DOPENSSL_ROOT_DIR="$PREFIX" \
       && cmake --build "$WORK/build"; } >"$WORK/cmake.log" 2>&1; then
    cat "$WORK/cmake.log" >&2
    die "CMake build failed"
fi
cp "$WORK/build/check-cmake.exe" "$WORK/check-cmake.exe"

# Both must be self-contained: only system DLLs.
for exe in check-plain check-cmake; do
    dlls=$("$TRIPLET-objdump" -p "$WORK/$exe.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    log "$exe.exe imports: $dlls"
    for d in $dlls; do
        case "$d" in
            zlib1.dll|libcurl*.dll|libcrypto*.dll|libstdc++*.dll|libgcc*.dll|libwinpthread*.dll|libjsoncpp*.dll|libcurlpp*.dll)
                die "$exe.exe depends on $d: not a static build" ;;
        esac
    done
done

WINE=/usr/lib/wine/wine64
if [ "$ARCH" != x86_64 ]; then
    log "32-bit build: not run (needs a 32-bit Wine)"
elif [ ! -x "$WINE" ]; then
    log "$WINE not found: linked only, not run"
else
    WINE_SERVER=/usr/lib/wine/wineserver64
    [ -x "$WINE_SERVER" ] || WINE_SERVER=/usr/lib/wine/wineserver
    export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    log "running under Wine (a new Wine prefix takes a while)"
    for exe in check-plain check-cmake; do
        if ! out=$(cd "$WORK" && timeout 300 "$WINE" "$WORK/$exe.exe" 2>"$WORK/wine.err"); then
            printf '%s\n' "$out" >&2
            tail -n 20 "$WORK/wine.err" >&2
            die "$exe.exe failed under Wine"
        fi
        printf '%s\n' "$out" | sed "s/^/[check-deps] $exe: /" >&2
    done
fi
log "OK: $PREFIX"
