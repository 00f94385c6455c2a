#!/usr/bin/env bash
# Installs what the build, the tests and `make run` need on Debian 12: the Debian packages that are
# missing (apt-get, through sudo when not root) and the page's npm packages (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config git
  # native host
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev
  libpulse-dev libspeexdsp-dev libx11-dev libxrandr-dev libstb-dev libpng-dev libxcb1-dev libxcb-randr0-dev
  # service
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libpoppler-cpp-dev libzip-dev libpugixml-dev
  # service: PostgreSQL for many instances (libpq); the tests start their own cluster, behind haproxy
  libpq-dev postgresql haproxy
  # service: speech (PocketSphinx + its US English model, libav* for browser recordings) and OCR
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev
  tesseract-ocr tesseract-ocr-eng libtesseract-dev libleptonica-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # tests
  libgtest-dev libgmock-dev xvfb xauth webkit2gtk-driver chromium chromium-driver
  pulseaudio pulseaudio-utils espeak-ng sox dbus-x11
  pocketsphinx-testdata ffmpeg imagemagick fonts-dejavu-core
  # the speech bench's voices (bench/hearing/speech/make_voices.sh)
  flite festival festvox-us-slt-hts festvox-kallpc16k festvox-kdlpc16k
  # coding answers: the catalogue's solutions run in python3; screenshots use the URW fonts too
  python3 fonts-urw-base35
  # the guide's WebM videos in the desktop program (VP9, Matroska: -good; Opus: -base)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the browser suites read what torvel-service stored
  sqlite3
  # a network namespace with only loopback for the suites that run offline (ip)
  iproute2
  # a window manager and X tools for the tests of windows and pictures
  openbox wmctrl xdotool x11-utils x11-xserver-utils
  # a full-screen window of a known colour under the program's windows (tests of pictures)
  python3-tk
  # Wayland sessions: a headless compositor with XWayland, and the screenshot portal's stand-in (GIO in Python)
  weston xwayland python3-gi gir1.2-glib-2.0
  # the Windows build: mingw-w64 (posix threads), its libraries cross-built from Debian's sources
  # (apt-get source needs dpkg-dev; their CMake builds use Ninja), Wine to run its tests, and NSIS for
  # its installer
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  dpkg-dev ninja-build wine64 nsis
  # page build
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages: reinstall only when the lock file changed since the last install.
if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
