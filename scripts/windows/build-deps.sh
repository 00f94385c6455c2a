#!/usr/bin/env bash
# Cross-builds the libraries the Windows desktop program links, from Debian's own source packages, into
# DEPS_DIR/prefix: zlib, libpng, brotli, speexdsp and GoogleTest as static libraries, and the header-only
# nlohmann-json and stb from the Debian packages the Linux build already uses.
#
#   scripts/windows/build-deps.sh DEPS_DIR
#
# The result is kept: a second run with the same script and the same source versions returns at once, so
# `make test` builds the libraries once per build folder. Sources come from the machine's own Debian
# registry (`apt-get source`); a deb-src entry for it is added when the machine has none.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
deps_dir="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps_dir/prefix"
sources="$deps_dir/sources"
work="$deps_dir/work"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64-posix.cmake"
jobs="${JOBS:-$(nproc)}"
packages=(zlib libpng1.6 brotli speexdsp googletest)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# A deb-src line for every Debian registry the machine installs from, so `apt-get source` fetches the
# sources of the very packages the Linux build uses.
ensure_deb_src() {
  if apt-cache showsrc zlib 2>/dev/null | grep -q '^Package: zlib'; then return; fi
  local list=/etc/apt/sources.list.d/torvel-deb-src.sources
  echo "build-deps: adding deb-src entries for the machine's Debian registry ($list)"
  local tmp
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    grep -q 'debian' "$f" || continue
    # deb822: each stanza of Types: deb becomes the same stanza with Types: deb-src. The security
    # archive's source pool is not served by the registry these machines reach (its files answer 404),
    # and apt would pick its versions first: its stanzas are left out.
    awk 'BEGIN { RS=""; ORS="\n\n" } /Types:[ \t]*deb([ \t\n]|$)/ && /debian/ && !/-security/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb [^#]*debian' /etc/apt/sources.list | grep -v -- '-security' | sed 's/^deb /deb-src /' >"${tmp}.list" || true
  fi
  if [ ! -s "$tmp" ] && [ ! -s "${tmp}.list" ]; then
    echo "build-deps: the machine has no Debian registry to take sources from" >&2
    exit 1
  fi
  [ -s "$tmp" ] && $sudo install -m 0644 "$tmp" "$list"
  [ -s "${tmp}.list" ] && $sudo install -m 0644 "${tmp}.list" /etc/apt/sources.list.d/torvel-deb-src.list
  rm -f "$tmp" "${tmp}.list"
  $sudo apt-get update -qq
}

source_version() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'; }
# A folder name for a source version: without the epoch ("1:1.2.13.dfsg-1" -> "1.2.13.dfsg-1").
folder_version() { local v; v="$(source_version "$1")"; echo "${v#*:}"; }

ensure_deb_src
versions=""
for p in "${packages[@]}"; do versions+="$p=$(source_version "$p") "; done
stamp_text="$(sha256sum "$0" "$toolchain" | cut -d' ' -f1 | tr '\n' ' ')$versions"
if [ -f "$deps_dir/stamp" ] && [ "$(cat "$deps_dir/stamp")" = "$stamp_text" ]; then
  exit 0
fi

started=$(date +%s)
echo "build-deps: cross-building ${packages[*]} for Windows into $prefix"
rm -rf "$prefix" "$work" "$deps_dir/stamp"
mkdir -p "$prefix/include" "$prefix/lib" "$sources" "$work"

# Unpacked with Debian's patches applied (dpkg-source), each in a folder named after its Debian version.
unpack() {
  local package="$1" version dir tmp
  version="$(source_version "$package")"
  dir="$sources/$package-$(folder_version "$package")"
  if [ ! -d "$dir" ]; then
    tmp="$(mktemp -d "$sources/.fetch-XXXXXX")"
    (cd "$tmp" && apt-get source -qq --only-source "$package=$version" >/dev/null 2>"$tmp.log") || {
      cat "$tmp.log" >&2
      echo "build-deps: apt-get source $package=$version failed" >&2
      exit 1
    }
    mv "$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)" "$dir"
    rm -rf "$tmp" "$tmp.log"
  fi
  echo "$dir"
}

cmake_build() {
  local name="$1" src="$2"
  shift 2
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTORVEL_WINDOWS_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
}

# zlib: only its static library, under the plain name libpng and the program link.
src="$(unpack zlib)"; echo "build-deps: zlib ($(($(date +%s) - started)) s)"
cmake_build zlib "$src"
cmake --build "$work/zlib" -j"$jobs" --target zlibstatic >>"$work/zlib.log" 2>&1 || { cat "$work/zlib.log" >&2; exit 1; }
cp "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$src/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"

# libpng, static, against that zlib.
src="$(unpack libpng1.6)"; echo "build-deps: libpng1.6 ($(($(date +%s) - started)) s)"
cmake_build libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
cmake --build "$work/libpng" -j"$jobs" --target install >>"$work/libpng.log" 2>&1 || { cat "$work/libpng.log" >&2; exit 1; }

# brotli: only the static libraries, under their plain names.
src="$(unpack brotli)"; echo "build-deps: brotli ($(($(date +%s) - started)) s)"
cmake_build brotli "$src" -DBROTLI_DISABLE_TESTS=ON
cmake --build "$work/brotli" -j"$jobs" --target brotlicommon-static brotlidec-static brotlienc-static \
  >>"$work/brotli.log" 2>&1 || { cat "$work/brotli.log" >&2; exit 1; }
for part in common dec enc; do cp "$work/brotli/libbrotli$part-static.a" "$prefix/lib/libbrotli$part.a"; done
cp -r "$src/c/include/brotli" "$prefix/include/"

# speexdsp: autotools, static.
src="$(unpack speexdsp)"; echo "build-deps: speexdsp ($(($(date +%s) - started)) s)"
mkdir -p "$work/speexdsp"
(cd "$work/speexdsp" && "$src/configure" --host="$triple" --prefix="$prefix" --disable-shared --enable-static \
  --disable-examples CC="$triple-gcc-posix" >"$work/speexdsp.log" 2>&1 &&
  make -j"$jobs" -C libspeexdsp >>"$work/speexdsp.log" 2>&1 &&
  make -C libspeexdsp install >>"$work/speexdsp.log" 2>&1 && make -C include install >>"$work/speexdsp.log" 2>&1 &&
  make install-pkgconfigDATA >>"$work/speexdsp.log" 2>&1) || { cat "$work/speexdsp.log" >&2; exit 1; }

# GoogleTest with GoogleMock, static.
src="$(unpack googletest)"; echo "build-deps: googletest ($(($(date +%s) - started)) s)"
cmake_build googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
cmake --build "$work/googletest" -j"$jobs" --target install >>"$work/googletest.log" 2>&1 ||
  { cat "$work/googletest.log" >&2; exit 1; }

# Header-only: the same headers the Linux build compiles with.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/include/stb" && cp /usr/include/stb/stb_image_write.h /usr/include/stb/stb_image_resize.h \
  "$prefix/include/stb/"

rm -rf "$work"
echo "$stamp_text" >"$deps_dir/stamp"
echo "build-deps: done in $(($(date +%s) - started)) s"
