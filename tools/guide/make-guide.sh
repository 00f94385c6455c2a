#!/usr/bin/env bash
# Makes the guide's content from the running program: the written guide's WebP pictures
# (web/public/guide/) and the narrated chapter videos with posters and English captions
# (service/site/guide/, served by torvel-service under /torvel/guide/). The outputs are committed; run
# this again when the screens change:
#
#   tools/guide/make-guide.sh [BUILD_DIR]      (or: make guide)
#
# Needs, beyond the normal build: espeak-ng and ffmpeg (with libvpx, libopus and libwebp), and Debian's chromium:
#   apt-get install espeak-ng ffmpeg chromium
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}

for tool in espeak-ng ffmpeg /usr/bin/chromium node; do
  command -v "$tool" >/dev/null || { echo "make-guide: $tool is missing (apt-get install espeak-ng ffmpeg chromium)" >&2; exit 1; }
done
[ -d web/node_modules ] || (cd web && npm ci --no-audit --no-fund)
if [ ! -x "$build_dir/service/torvel-service" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build_dir" --target torvel-service -j2
fi

# The script and the browser harness import the page project's packages.
ln -sfn ../../web/node_modules tools/guide/node_modules
ln -sfn ../../web/node_modules tests/browser/node_modules

TORVEL_SERVICE_BIN="$(realpath "$build_dir")/service/torvel-service" TORVEL_WEB_SRC="$PWD/web" \
  web/node_modules/.bin/vitest run --config tools/guide/vitest.config.mts --globals --reporter=verbose
