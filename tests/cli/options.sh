#!/usr/bin/env bash
# The command lines of both programs: --version prints "<program> <version>", --help lists the options,
# every option the help lists is accepted, and an unknown option is refused with the help.
# Usage: options.sh TORVEL TORVEL_SERVICE VERSION
set -u
torvel=$1 service=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in "$torvel" "$service"; do
  name=$(basename "$program")
  out=$("$program" --version 2>&1); rc=$?
  [ "$rc" -eq 0 ] && [ "$out" = "$name $version" ] || fail "$name --version gave '$out' (exit $rc)"
  help=$("$program" --help 2>&1); rc=$?
  [ "$rc" -eq 0 ] || fail "$name --help exited $rc"
  for option in --version --help; do
    grep -q -- "$option" <<<"$help" || fail "$name --help does not list $option"
  done
  out=$("$program" --no-such-option 2>&1); rc=$?
  [ "$rc" -eq 2 ] || fail "$name --no-such-option exited $rc, not 2"
  grep -q -- "--help" <<<"$out" || fail "$name --no-such-option does not show the help"
done

# torvel: every listed option of its own (GTK's are GTK's).
help=$("$torvel" --help)
grep -q -- "--automation" <<<"$help" || fail "torvel --help does not list --automation"

# torvel-service: every option it lists is one it accepts. An accepted option that needs a value says
# so when given none; an unknown one is called unknown.
help=$("$service" --help)
options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ "$(wc -l <<<"$options")" -ge 15 ] || fail "torvel-service --help lists only: $options"
for option in $options; do
  [ "$option" = --version ] || [ "$option" = --help ] && continue
  out=$("$service" no-such-command "$option" 2>&1 </dev/null | head -n1)
  grep -q "unknown option" <<<"$out" && fail "torvel-service lists $option but refuses it: $out"
done
# And the other way round: every option the program takes is in the help.
for option in --port --host --data --web --guide --access-ttl --chat-url --chat-model --chat-key-file \
              --speech-url --speech-model --speech-key-file --title --primary; do
  grep -q -- "$option " <<<"$help" || fail "torvel-service --help does not describe $option"
done

[ "$failures" -eq 0 ] && echo "both command lines are as documented"
exit $((failures > 0))
