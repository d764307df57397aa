#!/usr/bin/env bash
# Builds the third-party libraries Tessarine links statically (JsonCpp, OpenSSL's
# libcrypto, libcurl with Schannel, curlpp) for MinGW-w64 from Debian's source
# packages, installs them into one prefix per architecture and caches the result.
#
#   tools/deps/build-deps.sh [--arch x86_64|i686] [--cache DIR] [--only "PKG..."]
#
# --only builds just the named Debian source packages (the x86 build needs only what the remover links).
#
# Layout under DIR (default ${TESSARINE_CACHE:-$HOME/.cache/tessarine}/deps):
#   src/                          downloaded Debian source packages (kept, reused)
#   <arch>/build/                 build trees and logs, one folder per package
#   <arch>-w64-mingw32/prefix/    include, lib, lib/cmake, lib/pkgconfig
#   <arch>-w64-mingw32/prefix/.stamps/<pkg>-<debian-version>
#                                 marks a finished package; a rerun skips it as long
#                                 as the version, the recipe below and the
#                                 libraries it was built against are unchanged.
#
# Progress and errors go to stderr; stdout carries only the prefix path (last line),
# so callers can capture it. Exit status is non-zero on any failure.

set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PATCH_DIR="$SCRIPT_DIR/patches"

# Keep stdout for the final prefix line only.
exec 3>&1 1>&2

log()  { printf '[deps] %s\n' "$*" >&2; }
die()  { printf '[deps] ERROR: %s\n' "$*" >&2; exit 1; }

usage() {
    cat >&2 <<'EOF'
usage: build-deps.sh [--arch x86_64|i686] [--cache DIR] [--only "PKG..."]
  --arch   target architecture (default x86_64)
  --cache  cache folder (default ${TESSARINE_CACHE:-$HOME/.cache/tessarine}/deps)
  --only   build only these Debian source packages (default: all)
EOF
}

ARCH=x86_64
CACHE_DIR=""
ONLY=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch)    [ $# -ge 2 ] || { usage; die "--arch needs a value"; }; ARCH=$2; shift 2 ;;
        --arch=*)  ARCH=${1#--arch=}; shift ;;
        --cache)   [ $# -ge 2 ] || { usage; die "--cache needs a value"; }; CACHE_DIR=$2; shift 2 ;;
        --cache=*) CACHE_DIR=${1#--cache=}; shift ;;
        --only)    [ $# -ge 2 ] || { usage; die "--only needs a value"; }; ONLY=$2; shift 2 ;;
        --only=*)  ONLY=${1#--only=}; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage; die "unknown argument: $1" ;;
    esac
done

case "$ARCH" in
    x86_64) OPENSSL_TARGET=mingw64; MINGW_PKG=g++-mingw-w64-x86-64-posix ;;
    i686)   OPENSSL_TARGET=mingw;   MINGW_PKG=g++-mingw-w64-i686-posix ;;
    *) usage; die "unsupported architecture '$ARCH' (use x86_64 or i686)" ;;
esac

TRIPLET=$ARCH-w64-mingw32
[ -n "$CACHE_DIR" ] || CACHE_DIR="${TESSARINE_CACHE:-${HOME:-/root}/.cache/tessarine}/deps"
mkdir -p "$CACHE_DIR" || die "cannot create cache folder $CACHE_DIR"
CACHE_DIR=$(cd "$CACHE_DIR" && pwd)

SRC_DIR=$CACHE_DIR/src
BUILD_ROOT=$CACHE_DIR/$ARCH/build
PREFIX=$CACHE_DIR/$TRIPLET/prefix
STAMP_DIR=$PREFIX/.stamps
SYSROOT=/usr/$TRIPLET
JOBS=$(nproc 2>/dev/null || echo 2)

CC_BIN=$TRIPLET-gcc-posix
CXX_BIN=$TRIPLET-g++-posix

# Debian source packages, in build order.
PACKAGES=(libjsoncpp openssl curl curlpp tinyxml2 zlib 7zip)
# What each one is built against (its stamp records their stamps).
declare -A PKG_DEPS=([libjsoncpp]="" [openssl]="" [curl]="" [curlpp]="curl" [tinyxml2]="" [zlib]="" [7zip]="")
# The licence text of each package, installed as share/licenses/<NAME> of the prefix (the installer ships them).
declare -A PKG_LICENSE=([libjsoncpp]="JSONCPP LICENSE" [openssl]="OPENSSL LICENSE.txt" [curl]="CURL COPYING"
                        [curlpp]="CURLPP doc/LICENSE" [tinyxml2]="TINYXML2 LICENSE.txt" [zlib]="ZLIB LICENSE"
                        [7zip]="7ZIP DOC/License.txt")

if [ -n "$ONLY" ]; then
    selected=()
    for pkg in $ONLY; do
        [ -n "${PKG_DEPS[$pkg]+x}" ] || die "--only: unknown package '$pkg' (known: ${PACKAGES[*]})"
        for dep in ${PKG_DEPS[$pkg]}; do
            case " $ONLY " in *" $dep "*) ;; *) die "--only: $pkg needs $dep as well" ;; esac
        done
    done
    for pkg in "${PACKAGES[@]}"; do
        case " $ONLY " in *" $pkg "*) selected+=("$pkg") ;; esac
    done
    PACKAGES=("${selected[@]}")
fi

# ---------------------------------------------------------------------------
# Host tools

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then sudo "$@"
    else return 1
    fi
}

APT_UPDATED=0
apt_update() {
    [ "$APT_UPDATED" -eq 1 ] && return 0
    log "apt-get update"
    # A failing third-party repository must not stop us; what we need is checked afterwards.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 \
        || log "warning: apt-get update reported errors"
    APT_UPDATED=1
}

ensure_host_packages() {
    local wanted=(dpkg-dev cmake ninja-build make perl patch xz-utils "$MINGW_PKG" libz-mingw-w64-dev)
    local missing=() p
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing host packages: ${missing[*]}"
    if ! as_root true; then
        die "missing packages (${missing[*]}); run as root or install them with apt-get"
    fi
    if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; then
        apt_update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
            || die "apt-get install failed for: ${missing[*]}"
    fi
}

check_toolchain() {
    local t
    for t in "$CC_BIN" "$CXX_BIN" "$TRIPLET-ar" "$TRIPLET-ranlib" "$TRIPLET-windres" cmake ninja make perl dpkg-source; do
        command -v "$t" >/dev/null 2>&1 || die "required tool '$t' not found"
    done
    [ -f "$SYSROOT/lib/libz.a" ] && [ -f "$SYSROOT/include/zlib.h" ] \
        || die "zlib for $TRIPLET not found in $SYSROOT (package libz-mingw-w64-dev)"
}

# ---------------------------------------------------------------------------
# Debian sources

have_deb_src() {
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources
}

# Adds deb-src entries mirroring the machine's Debian deb entries (same mirrors and
# suites) in a file of our own, leaving the existing sources untouched.
add_deb_src() {
    local target=/etc/apt/sources.list.d/debian-src.sources
    local tmp
    tmp=$(mktemp)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # deb822: copy every Debian stanza with Types: deb, switched to deb-src.
        awk '
            function flush() {
                if (stanza != "" && isdeb && isdebian) printf "%s\n", stanza
                stanza = ""; isdeb = 0; isdebian = 0
            }
            /^[[:space:]]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ {
                for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
                stanza = stanza "Types: deb-src\n"; next
            }
            /^URIs:/ { if ($0 ~ /debian/) isdebian = 1 }
            { stanza = stanza $0 "\n" }
            END { flush() }
        ' /etc/apt/sources.list.d/debian.sources >"$tmp"
    fi
    if [ ! -s "$tmp" ] && [ -f /etc/apt/sources.list ]; then
        # One-line format: turn each Debian "deb" line into "deb-src".
        grep -E '^[[:space:]]*deb[[:space:]].*debian' /etc/apt/sources.list \
            | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$tmp" || true
        [ -s "$tmp" ] && target=/etc/apt/sources.list.d/debian-src.list
    fi
    if [ ! -s "$tmp" ]; then
        local codename
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
        cat >"$tmp" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
    log "adding Debian source entries: $target"
    as_root install -m 0644 "$tmp" "$target" || { rm -f "$tmp"; die "cannot write $target (run as root)"; }
    rm -f "$tmp"
}

SOURCES_READY=0
ensure_deb_src() {
    [ "$SOURCES_READY" -eq 1 ] && return 0
    if ! have_deb_src; then
        as_root true || die "no deb-src entries configured; run once as root so they can be added"
        add_deb_src
        APT_UPDATED=0
        apt_update
    elif ! apt-cache showsrc --only-source curl >/dev/null 2>&1 \
         || [ -z "$(apt-cache showsrc --only-source curl 2>/dev/null)" ]; then
        apt_update
    fi
    SOURCES_READY=1
}

# Prints the highest version of source package $1 the configured archives offer.
archive_version() {
    local best="" v
    while read -r v; do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' \
             | grep -v -x -F -f <(sed -n "s/^$1=//p" "$SRC_DIR/.unavailable" 2>/dev/null; echo '#'))
    printf '%s' "$best"
}

# Prints the highest version of source package $1 already downloaded to SRC_DIR.
cached_version() {
    local best="" f v
    for f in "$SRC_DIR/$1"_*.dsc; do
        [ -f "$f" ] || continue
        v=$(sed -n 's/^Version: //p' "$f" | head -n1)
        [ -n "$v" ] || continue
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    printf '%s' "$best"
}

# Resolves the version to build for each package. The archive decides when deb-src
# entries are there (or can be added); otherwise the newest download is used.
declare -A PKG_VERSION
resolve_versions() {
    local pkg v
    local need_apt=0
    if have_deb_src || as_root true; then
        ensure_deb_src
        need_apt=1
    fi
    for pkg in "${PACKAGES[@]}"; do
        v=""
        [ "$need_apt" -eq 1 ] && v=$(archive_version "$pkg")
        [ -n "$v" ] || v=$(cached_version "$pkg")
        [ -n "$v" ] || die "no source for '$pkg': neither the archive (deb-src) nor $SRC_DIR has it"
        PKG_VERSION[$pkg]=$v
    done
}

# Version without epoch, as used in file names.
file_version() { printf '%s' "${1#*:}"; }
upstream_version() { local v; v=$(file_version "$1"); printf '%s' "${v%-*}"; }

# Downloads source package $1 version $2 into SRC_DIR unless it is already there.
# Succeeds when at least the upstream tarball is available.
fetch_source() {
    local pkg=$1 ver=$2 fv
    fv=$(file_version "$ver")
    mkdir -p "$SRC_DIR"
    if [ -f "$SRC_DIR/${pkg}_${fv}.dsc" ] && dsc_complete "$SRC_DIR/${pkg}_${fv}.dsc"; then
        return 0
    fi
    ensure_deb_src
    log "$pkg: downloading source $ver"
    if ! (cd "$SRC_DIR" && apt-get -q -o APT::Sandbox::User=root source --download-only --only-source "$pkg=$ver") >>"$LOG" 2>&1; then
        log "warning: $pkg: apt-get source did not fetch every part of $ver:"
        grep '^E: ' "$LOG" | sed 's/^/[deps]   /' >&2 || true
    fi
    if ! orig_tarball "$pkg" "$ver" >/dev/null; then
        # The archive lists versions it no longer serves (seen with the security archive): remember, so the
        # next resolution takes an older one.
        echo "$pkg=$ver" >>"$SRC_DIR/.unavailable"
        return 1
    fi
}

# True when every file the .dsc names is present next to it.
dsc_complete() {
    local dsc=$1 dir f
    dir=$(dirname "$dsc")
    while read -r f; do
        [ -f "$dir/$f" ] || return 1
    done < <(awk '/^Files:/ {on=1; next} /^[^ ]/ {on=0} on && NF==3 {print $3}' "$dsc")
}

orig_tarball() {
    local pkg=$1 ver=$2 f
    for f in "$SRC_DIR/${pkg}_$(upstream_version "$ver").orig.tar."*; do
        case "$f" in *.asc) continue ;; esac
        [ -f "$f" ] && { printf '%s' "$f"; return 0; }
    done
    return 1
}

# Unpacks package $1 version $2 into folder $3, with Debian's patches applied when
# the Debian part is there; falls back to the plain upstream tarball otherwise.
unpack_source() {
    local pkg=$1 ver=$2 dest=$3 fv dsc orig
    fv=$(file_version "$ver")
    dsc=$SRC_DIR/${pkg}_${fv}.dsc
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    if [ -f "$dsc" ] && dsc_complete "$dsc" \
       && dpkg-source --no-copy -x "$dsc" "$dest" >>"$LOG" 2>&1; then
        SOURCE_KIND="debian source package $(basename "$dsc")"
        return 0
    fi
    rm -rf "$dest"
    orig=$(orig_tarball "$pkg" "$ver") || die "$pkg: no upstream tarball for $ver in $SRC_DIR"
    log "warning: $pkg: Debian part unusable, building from $(basename "$orig")"
    mkdir -p "$dest"
    tar -xf "$orig" -C "$dest" --strip-components=1 >>"$LOG" 2>&1 || die "$pkg: cannot unpack $orig"
    SOURCE_KIND="upstream tarball $(basename "$orig") without Debian's patches"
}

# ---------------------------------------------------------------------------
# Stamps

recipe_hash() {
    local pkg=$1
    {
        echo "$TRIPLET"
        # The package's recipe and the helpers every recipe uses.
        declare -f "build_$pkg" write_toolchain cmake_configure cmake_build_install
        if [ -d "$PATCH_DIR" ]; then
            find "$PATCH_DIR" -maxdepth 1 -type f -name "$pkg-*" | LC_ALL=C sort | while read -r f; do
                basename "$f"; cat "$f"
            done
        fi
    } | sha256sum | cut -c1-16
}

stamp_file() { printf '%s/%s-%s' "$STAMP_DIR" "$1" "$(file_version "${PKG_VERSION[$1]}")"; }

# The part of a stamp that decides whether a package is up to date.
stamp_key() {
    local pkg=$1 dep
    printf 'package=%s\nversion=%s\nrecipe=%s\n' "$pkg" "${PKG_VERSION[$pkg]}" "$(recipe_hash "$pkg")"
    for dep in ${PKG_DEPS[$pkg]}; do
        printf 'dep=%s\n' "$(head -n3 "$(stamp_file "$dep")" 2>/dev/null | tr '\n' ' ')"
    done
}

is_built() {
    local f
    f=$(stamp_file "$1")
    [ -f "$f" ] && [ "$(grep -v '^source=' "$f")" = "$(stamp_key "$1")" ]
}

# Removes files an earlier build of $1 installed (listed in .stamps/<pkg>.files) and
# its stamps, so a new version does not mix with the old one.
uninstall_previous() {
    local pkg=$1 list=$STAMP_DIR/$1.files f
    rm -f "$STAMP_DIR/$pkg"-[0-9]*
    if [ -f "$list" ]; then
        while IFS= read -r f; do
            case "$f" in "$PREFIX"/*) rm -f "$f" ;; esac
        done <"$list"
        rm -f "$list"
    fi
}

# ---------------------------------------------------------------------------
# Recipes. Each runs in its package folder with SRC (unpacked source), BLD (empty
# build folder) and LOG set, installs into PREFIX and writes the list of installed
# files to FILES.

write_toolchain() {
    cat >"$BUILD_ROOT/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $ARCH)
set(CMAKE_C_COMPILER   $CC_BIN)
set(CMAKE_CXX_COMPILER $CXX_BIN)
set(CMAKE_RC_COMPILER  $TRIPLET-windres)
set(CMAKE_AR           $(command -v "$TRIPLET-ar"))
set(CMAKE_RANLIB       $(command -v "$TRIPLET-ranlib"))
set(CMAKE_FIND_ROOT_PATH "$PREFIX" "$SYSROOT")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

cmake_configure() {
    cmake -S "$SRC" -B "$BLD" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$BUILD_ROOT/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF \
        "$@"
}

cmake_build_install() {
    cmake --build "$BLD" --parallel "$JOBS"
    cmake --install "$BLD"
    cp "$BLD/install_manifest.txt" "$FILES"
}

build_libjsoncpp() {
    cmake_configure \
        -DBUILD_STATIC_LIBS=ON \
        -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF \
        -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON \
        -DJSONCPP_WITH_CMAKE_PACKAGE=ON
    cmake_build_install
}

build_openssl() {
    # Out-of-tree build; CC is prefixed by --cross-compile-prefix, so naming the
    # -posix driver here avoids depending on the alternatives link.
    (cd "$BLD" && perl "$SRC/Configure" "$OPENSSL_TARGET" \
        no-shared no-tests no-module no-engine no-dso \
        --cross-compile-prefix="$TRIPLET-" CC=gcc-posix CXX=g++-posix \
        --prefix="$PREFIX" --libdir=lib)
    # The configuration folder is compiled in and libcrypto reads openssl.cnf from
    # it on start-up. The MinGW default (/usr/local/ssl, i.e. C:\usr\local\ssl) is
    # a folder any user may create; use the admin-only folders OpenSSL's own
    # Windows builds use instead.
    local pf="C:/Program Files"
    [ "$ARCH" = i686 ] && pf="C:/Program Files (x86)"
    sed -i -e "s|^OPENSSLDIR=.*|OPENSSLDIR=$pf/Common Files/SSL|" \
           -e "s|^ENGINESDIR=.*|ENGINESDIR=$pf/OpenSSL/lib/engines-3|" \
           -e "s|^MODULESDIR=.*|MODULESDIR=$pf/OpenSSL/lib/ossl-modules|" "$BLD/Makefile"
    grep -qx "OPENSSLDIR=$pf/Common Files/SSL" "$BLD/Makefile"
    make -C "$BLD" -j"$JOBS" build_generated
    make -C "$BLD" -j"$JOBS" libcrypto.a
    local f ver
    mkdir -p "$PREFIX/include/openssl" "$PREFIX/lib/pkgconfig"
    : >"$FILES"
    # Public headers: the generated ones in the build tree win over the sources.
    for f in "$SRC"/include/openssl/*.h "$BLD"/include/openssl/*.h; do
        install -m 0644 "$f" "$PREFIX/include/openssl/"
        echo "$PREFIX/include/openssl/$(basename "$f")" >>"$FILES"
    done
    install -m 0644 "$BLD/libcrypto.a" "$PREFIX/lib/libcrypto.a"
    ver=$(sed -n 's/^VERSION=//p' "$BLD/Makefile")
    cat >"$PREFIX/lib/pkgconfig/libcrypto.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: OpenSSL-libcrypto
Description: OpenSSL cryptography library (static)
Version: $ver
Libs: -L\${libdir} -lcrypto
Libs.private: -lws2_32 -lgdi32 -lcrypt32 -luser32 -ladvapi32 -lbcrypt
Cflags: -I\${includedir}
EOF
    printf '%s\n' "$PREFIX/lib/libcrypto.a" "$PREFIX/lib/pkgconfig/libcrypto.pc" >>"$FILES"
    sort -u -o "$FILES" "$FILES"
}

build_curl() {
    cmake_configure \
        -DBUILD_STATIC_LIBS=ON \
        -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF \
        -DENABLE_CURL_MANUAL=OFF \
        -DBUILD_LIBCURL_DOCS=OFF \
        -DCURL_USE_SCHANNEL=ON \
        -DCURL_WINDOWS_SSPI=ON \
        -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_MBEDTLS=OFF \
        -DCURL_USE_WOLFSSL=OFF \
        -DCURL_USE_BEARSSL=OFF \
        -DCURL_USE_NSS=OFF \
        -DCURL_USE_GSSAPI=OFF \
        -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBSSH=OFF \
        -DCURL_USE_LIBPSL=OFF \
        -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF \
        -DUSE_NGHTTP2=OFF \
        -DUSE_NGTCP2=OFF \
        -DUSE_QUICHE=OFF \
        -DUSE_MSH3=OFF \
        -DUSE_LIBIDN2=OFF \
        -DUSE_WIN32_IDN=OFF \
        -DUSE_LIBRTMP=OFF \
        -DCURL_ZLIB=ON \
        -DZLIB_INCLUDE_DIR="$SYSROOT/include" \
        -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" \
        -DHTTP_ONLY=ON \
        -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
        -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TELNET=ON \
        -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON \
        -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_MQTT=ON \
        -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_FILE=ON \
        -DENABLE_UNIX_SOCKETS=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    cmake_build_install
    # The exported CURL::libcurl links ZLIB::ZLIB, which CURLConfig.cmake finds
    # again in the consumer; MinGW's zlib comes with an import library too, so
    # ask FindZLIB for the static one unless the consumer decided already.
    local cfg=$PREFIX/lib/cmake/CURL/CURLConfig.cmake
    grep -q 'find_dependency(ZLIB' "$cfg"
    sed -i 's/^\([[:space:]]*\)find_dependency(ZLIB/\1if(NOT DEFINED ZLIB_USE_STATIC_LIBS)\n\1  set(ZLIB_USE_STATIC_LIBS ON)\n\1endif()\n\1find_dependency(ZLIB/' "$cfg"
}

build_curlpp() {
    # curlpp's CMakeLists builds a DLL too and installs to a fixed folder on
    # Windows; use ours (static library + CMake package) instead.
    install -m 0644 "$PATCH_DIR/curlpp-CMakeLists.txt" "$SRC/CMakeLists.txt"
    cmake_configure -DCURL_DIR="$PREFIX/lib/cmake/CURL"
    cmake_build_install
}

build_tinyxml2() {
    cmake_configure -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
    cmake_build_install
}

# Compiles C files of $SRC into one static library and installs it with headers.
#   static_c_lib LIBNAME INCLUDE_SUBDIR "SOURCES..." "HEADERS..." [CFLAGS...]
static_c_lib() {
    local name=$1 incdir=$2 srcs=$3 hdrs=$4; shift 4
    local objs=() f o
    for f in $srcs; do
        o="$BLD/$(basename "${f%.c}").o"
        "$CC_BIN" -O2 -c "$SRC/$f" -o "$o" "$@"
        objs+=("$o")
    done
    rm -f "$BLD/lib$name.a"
    "$TRIPLET-ar" rcs "$BLD/lib$name.a" "${objs[@]}"
    install -D -m 0644 "$BLD/lib$name.a" "$PREFIX/lib/lib$name.a"
    echo "$PREFIX/lib/lib$name.a" >"$FILES"
    mkdir -p "$PREFIX/include/$incdir"
    for f in $hdrs; do
        install -m 0644 "$SRC/$f" "$PREFIX/include/$incdir/$(basename "$f")"
        echo "$PREFIX/include/$incdir/$(basename "$f")" >>"$FILES"
    done
}

# minizip (zip reading, with traditional zip encryption) from zlib's contrib folder; zlib itself is Debian's
# libz-mingw-w64-dev.
build_zlib() {
    static_c_lib minizip minizip \
        "contrib/minizip/ioapi.c contrib/minizip/unzip.c contrib/minizip/iowin32.c" \
        "contrib/minizip/ioapi.h contrib/minizip/unzip.h contrib/minizip/crypt.h contrib/minizip/iowin32.h" \
        -I"$SRC" -DUNICODE -D_UNICODE
}

# The 7z archive decoders (7z format, LZMA, LZMA2, BCJ, BCJ2, Delta) of 7-Zip's C sources.
build_7zip() {
    local c=C
    local srcs="" f
    for f in 7zAlloc.c 7zArcIn.c 7zBuf.c 7zBuf2.c 7zCrc.c 7zCrcOpt.c 7zDec.c 7zFile.c 7zStream.c Alloc.c \
             Bcj2.c Bra.c Bra86.c BraIA64.c CpuArch.c Delta.c Lzma2Dec.c LzmaDec.c Ppmd7.c Ppmd7Dec.c; do
        [ -f "$SRC/$c/$f" ] && srcs="$srcs $c/$f"
    done
    local hdrs
    hdrs=$(cd "$SRC" && ls $c/*.h | tr '\n' ' ')
    static_c_lib 7zdec 7z "$srcs" "$hdrs" -I"$SRC/$c" -D_7ZIP_ST -DZ7_ST
}

# Copies the licence text of package $1 from its unpacked source into PREFIX/share/licenses. The build trees
# stay in the cache; a package whose tree is gone is unpacked again into a scratch folder.
install_license() {
    local pkg=$1 ver=${PKG_VERSION[$1]} fv name file src tmp=""
    read -r name file <<<"${PKG_LICENSE[$pkg]}"
    fv=$(file_version "$ver")
    src=$BUILD_ROOT/$pkg-$fv/src
    if [ ! -f "$src/$file" ]; then
        tmp=$(mktemp -d)
        LOG=$tmp/unpack.log
        unpack_source "$pkg" "$ver" "$tmp/src"
        src=$tmp/src
    fi
    [ -f "$src/$file" ] || die "$pkg: licence file $file not found in its source"
    install -D -m 0644 "$src/$file" "$PREFIX/share/licenses/$name"
    [ -z "$tmp" ] || rm -rf "$tmp"
}

# ---------------------------------------------------------------------------

build_package() {
    local pkg=$1 ver=${PKG_VERSION[$1]} fv start
    fv=$(file_version "$ver")
    local pdir=$BUILD_ROOT/$pkg-$fv
    LOG=$BUILD_ROOT/$pkg-$fv.log
    SRC=$pdir/src
    BLD=$pdir/build
    FILES=$STAMP_DIR/$pkg.files.new
    : >"$LOG"

    start=$(date +%s)
    while ! fetch_source "$pkg" "$ver"; do
        local older
        older=$(archive_version "$pkg")
        [ -n "$older" ] && [ "$older" != "$ver" ] || die "$pkg: source $ver could not be downloaded"
        log "$pkg: $ver is not served; taking $older"
        ver=$older
        PKG_VERSION[$pkg]=$ver
        fv=$(file_version "$ver")
        pdir=$BUILD_ROOT/$pkg-$fv
        LOG=$BUILD_ROOT/$pkg-$fv.log
        SRC=$pdir/src
        BLD=$pdir/build
        : >"$LOG"
        is_built "$pkg" && { log "$pkg $ver: up to date"; return 0; }
    done
    log "$pkg $ver: building for $TRIPLET (log: $LOG)"
    # Drop build trees of other versions.
    find "$BUILD_ROOT" -mindepth 1 -maxdepth 1 -name "$pkg-*" ! -name "$pkg-$fv" ! -name "$pkg-$fv.log" \
        -exec rm -rf {} + 2>/dev/null || true
    uninstall_previous "$pkg"
    unpack_source "$pkg" "$ver" "$SRC"
    rm -rf "$BLD"
    mkdir -p "$BLD"

    # Not run as an "if" condition: that would switch off errexit inside the recipe.
    local rc=0
    set +e
    ( set -euo pipefail; cd "$pdir"; "build_$pkg" ) >>"$LOG" 2>&1
    rc=$?
    set -e
    if [ "$rc" -ne 0 ]; then
        echo "----- last lines of $LOG -----" >&2
        tail -n 40 "$LOG" >&2
        die "$pkg $ver failed to build for $TRIPLET; full log: $LOG"
    fi
    mv "$FILES" "$STAMP_DIR/$pkg.files"
    { stamp_key "$pkg"; printf 'source=%s\n' "$SOURCE_KIND"; } >"$(stamp_file "$pkg")"
    log "$pkg $ver: done in $(( $(date +%s) - start )) s"
}

main() {
    local t0 pkg built=0
    t0=$(date +%s)
    mkdir -p "$CACHE_DIR/$ARCH"
    # One run per cache at a time: downloads are shared between architectures.
    # (Callers may hold a lock of their own on DIR/.lock, so use a different file.)
    exec 9>"$CACHE_DIR/.build-deps.lock"
    if command -v flock >/dev/null 2>&1; then
        flock -n 9 || { log "waiting for another build in $CACHE_DIR"; flock 9; }
    fi

    ensure_host_packages
    check_toolchain
    resolve_versions

    mkdir -p "$BUILD_ROOT" "$STAMP_DIR" "$PREFIX/include" "$PREFIX/lib/cmake" "$PREFIX/lib/pkgconfig"
    write_toolchain

    for pkg in "${PACKAGES[@]}"; do
        if is_built "$pkg"; then
            log "$pkg ${PKG_VERSION[$pkg]}: up to date"
            continue
        fi
        build_package "$pkg"
        built=$((built + 1))
    done
    for pkg in "${PACKAGES[@]}"; do
        install_license "$pkg"
    done

    install -m 0644 "$SCRIPT_DIR/README.md" "$PREFIX/README.md" 2>/dev/null || true
    if [ "$built" -gt 0 ]; then
        log "built $built package(s) in $(( $(date +%s) - t0 )) s"
    fi
    printf '%s\n' "$PREFIX" >&3
}

main
