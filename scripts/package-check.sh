#!/usr/bin/env bash
# Checks the .deb: lintian finds no errors, and its Depends are what the programs need. It installs the
# package with apt, without recommended packages, into a brand-new Debian 12 root, then starts both
# programs there with no network at all (a network namespace with only loopback):
#   - both print their version, and every library they link resolves;
#   - torvel-service, as an ordinary user with the defaults of the package, serves the page, its fonts and
#     the guide's WebM videos, and shows in ps as torvel-service;
#   - torvel, driven by WebKitWebDriver (the one test tool put into the root; its Depends are a subset of
#     the package's) under a virtual display, shows the page with its own heading font and plays a guide
#     video's metadata through GStreamer.
# Usage (as root, after `make package`): scripts/package-check.sh [DEB]        or: make package-check
#
# The root: a copy of /tmp/fresh-base when ../shared/tools/fresh-root-test has made one (never changed
# here), else a minimal debootstrap root of our own kept in /tmp/torvel-package-base for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(readlink -f "${1:-$(ls -t build/torvel_*.deb 2>/dev/null | head -n1)}")
[ -f "$deb" ] || { echo "package-check: no .deb (run make package first)"; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "package-check: run as root (it makes a root with debootstrap and chroot)"; exit 2; }
command -v debootstrap >/dev/null && command -v lintian >/dev/null ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap lintian >/dev/null; }
for tool in Xvfb curl unshare ip python3; do
  command -v "$tool" >/dev/null || { echo "package-check: $tool is missing (scripts/install-deps.sh installs it)"; exit 2; }
done

# 0. Debian's own checks of the package: no errors.
echo "package-check: lintian $(basename "$deb")"
lintian --fail-on error "$deb" || { echo "package-check: lintian found errors"; exit 1; }

base=/tmp/fresh-base
if [ ! -f "$base/.ready" ]; then
  base=/tmp/torvel-package-base
  if [ ! -f "$base/.ready" ]; then
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
    [ -n "$mirror" ] || { echo "package-check: no Debian mirror in /etc/apt/sources.list.d/debian.sources"; exit 2; }
    echo "package-check: making a minimal Debian 12 root in $base (a few minutes, once)"
    rm -rf "$base"; mkdir -p "$base"
    debootstrap --variant=minbase --include=ca-certificates bookworm "$base" "$mirror" >/tmp/torvel-package-debootstrap.log 2>&1 ||
      { tail -n 20 /tmp/torvel-package-debootstrap.log; exit 2; }
    cp /etc/apt/sources.list.d/debian.sources "$base/etc/apt/sources.list.d/"; rm -f "$base/etc/apt/sources.list"
    touch "$base/.ready"
  fi
fi

root=$(mktemp -d /tmp/torvel-package-root.XXXXXX)
log=$root.log
mounted=()
cleanup() {
  [ -n "${netns_pid:-}" ] && kill "$netns_pid" 2>/dev/null
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
echo "package-check: root $root (from $base), log $log"
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
for m in proc sys dev dev/pts; do mount --bind "/$m" "$root/$m"; mounted+=("$root/$m"); done
mkdir -p "$root/dev/shm" "$root/tmp/.X11-unix"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# 1. apt installs the package from its Depends alone.
cp "$deb" "$root/tmp/torvel.deb"
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
in_root apt-get update -qq >>"$log" 2>&1
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/torvel.deb >>"$log" 2>&1 ||
  { tail -n 30 "$log"; echo "package-check: apt could not install the package"; exit 1; }
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
echo "package-check: apt installed torvel and $((after - before - 1)) packages it depends on"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in torvel torvel-service; do
  missing=$(in_root ldd "/usr/bin/$program" | grep "not found" || true)
  [ -z "$missing" ] || fail "$program lacks libraries: $missing"
  in_root "/usr/bin/$program" --version | grep -qx "$program [0-9.]*" || fail "$program --version"
done
for file in /usr/lib/systemd/user/torvel-service.service /usr/share/applications/com.veridane.torvel.desktop \
            /usr/share/metainfo/com.veridane.torvel.metainfo.xml /usr/share/icons/hicolor/256x256/apps/com.veridane.torvel.png; do
  [ -f "$root$file" ] || fail "the package lacks $file"
done
# The test tool for driving the desktop program, installed after the check of the package's own Depends.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends webkit2gtk-driver >>"$log" 2>&1 ||
  fail "webkit2gtk-driver could not be installed"
in_root useradd --create-home --shell /bin/bash tester

# 2. Both programs, with no network: a namespace with loopback only, shared with Xvfb and curl from outside.
display=$((200 + RANDOM % 500))
export root display log
unshare --net bash -s <<'CHECK' || failures=$((failures + 1))
set -u
ip link set lo up
as_tester() { chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/tester USER=tester LANG=C.UTF-8 \
  DISPLAY=":$display" WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
  /usr/sbin/runuser -u tester -- "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() { for _ in $(seq 1 "$2"); do "$1" >/dev/null 2>&1 && return 0; sleep 0.5; done; return 1; }
service_up() { curl -sf http://127.0.0.1:8710/torvel; }
xvfb_up() { [ -S "/tmp/.X11-unix/X$display" ]; }
driver_up() { curl -sf http://127.0.0.1:4444/status; }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT

as_tester /usr/bin/torvel-service serve >>"$log" 2>&1 & pids+=($!)
wait_for service_up 120 || { echo "FAIL: torvel-service did not start"; exit 1; }
# The service of this root (not another one on the machine), found by the name ps shows.
service_pid=""
for pid in $(pgrep -x torvel-service); do [ "$(readlink "/proc/$pid/root")" = "$root" ] && service_pid=$pid; done
[ -n "$service_pid" ] || fail "no process is called torvel-service in ps"
grep -q "OMP_THREAD_LIMIT=1" <(tr '\0' '\n' </proc/"${service_pid:-0}"/environ 2>/dev/null) || fail "torvel-service runs without OMP_THREAD_LIMIT=1"
page=$(curl -sf http://127.0.0.1:8710/ || true)
grep -q '<div id="\?root' <<<"$page" || fail "torvel-service does not serve the page: ${page:0:200}"
font=$(grep -o '/assets/[^"]*\.woff2' <(curl -sf "http://127.0.0.1:8710$(grep -o '/assets/index-[^"]*\.css' <<<"$page" | head -n1)") | head -n1)
[ -n "$font" ] && curl -sf -o /dev/null "http://127.0.0.1:8710$font" || fail "the page's stylesheet names no font file that is served"
type=$(curl -sf -o /dev/null -w '%{content_type}' http://127.0.0.1:8710/torvel/guide/welcome.webm || true)
[ "$type" = video/webm ] || fail "the guide's video is not served (content type '$type')"

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >>"$log" 2>&1 & pids+=($!)
wait_for xvfb_up 60 || fail "Xvfb did not start"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
trap 'umount -l "$root/tmp/.X11-unix"; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT
as_tester WebKitWebDriver --port=4444 --host=127.0.0.1 >>"$log" 2>&1 & pids+=($!)
wait_for driver_up 60 || fail "WebKitWebDriver did not start"
wd=http://127.0.0.1:4444
session=$(curl -s -X POST "$wd/session" -H 'Content-Type: application/json' -d '{"capabilities":{"alwaysMatch":{
  "browserName":"torvel","webkitgtk:browserOptions":{"binary":"/usr/bin/torvel","args":["--automation"]}}}}' |
  grep -o '"sessionId":"[^"]*"' | cut -d'"' -f4)
[ -n "$session" ] || { echo "FAIL: torvel did not start under WebKitWebDriver"; exit 1; }
# Runs a script in the page and prints its result (strings as they are, anything else as JSON).
run_js() {
  curl -s -X POST "$wd/session/$session/execute/sync" -H 'Content-Type: application/json' \
    -d "$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$1")" |
    python3 -c 'import json,sys; v=json.load(sys.stdin).get("value"); print(v if isinstance(v, str) else json.dumps(v))'
}
state_js='const v = document.querySelector(".tv-vguide-frame video"); const h = document.querySelector("h1, h2, h3");
  return JSON.stringify({ duration: v ? v.duration || 0 : 0, error: v && v.error ? v.error.code : null,
    failed: !!document.querySelector(".tv-vguide-failed"), origin: location.origin,
    headingFont: h ? getComputedStyle(h).fontFamily : "",
    fontLoaded: document.fonts.check(`800 20px "Plus Jakarta Sans"`) &&
      [...document.fonts].some((f) => f.family.replace(/"/g, "") === "Plus Jakarta Sans" && f.status === "loaded") })'
page_shown() { run_js 'return document.readyState === "complete" && !!document.querySelector("#root *")' | grep -qx true; }
video_loaded() { run_js "$state_js" | grep -q '"duration":[1-9]'; }
font_loaded() { run_js "$state_js" | grep -q '"fontLoaded":true'; }
wait_for page_shown 120 || fail "torvel did not show its page"
run_js 'location.href = "/guide"; return true' >/dev/null
if wait_for video_loaded 120; then
  echo "package-check: torvel shows the guide and loads its video: $(run_js "$state_js")"
else
  fail "torvel does not load the guide's video: $(run_js "$state_js")"
fi
wait_for font_loaded 60 || fail "the page's heading font is not loaded: $(run_js "$state_js")"
run_js "$state_js" | grep -q '"headingFont":"\\"Plus Jakarta Sans\\"' ||
  fail "headings are not in the page's font: $(run_js "$state_js")"
curl -s -X DELETE "$wd/session/$session" >/dev/null
exit $((failures > 0))
CHECK

if [ "$failures" -eq 0 ]; then
  echo "package-check: passed ($(basename "$deb"))"
else
  echo "package-check: $failures check(s) failed; log: $log"
  cp "$log" /tmp/torvel-package-check.log 2>/dev/null || true
  exit 1
fi
