#!/usr/bin/env bash
# README's "Your own firmware": its shell lines taken from README.md and run as they
# stand, from an empty folder, with two changes only: OLED names this source tree, and
# the line that opens the viewer, which has neither display nor terminal here, must say
# so in one line and exit 2. Then the screen tests must have run on the ARM binary too.
#   readme_steps.sh OLED_SOURCE_DIR WORK_DIR
set -euo pipefail

oled=$1
work=$2

fail() {
  echo "readme_steps: $*" >&2
  exit 1
}

steps=$(awk '/^## Your own firmware/ { section = 1 }
             section && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside' "$oled/README.md")
[ -n "$steps" ] || fail "no shell block under README's \"Your own firmware\""
printf '%s\n' "$steps" | grep -q '^OLED=' || fail "README's steps set no OLED="
viewer_line='^build/([a-z0-9_-]+)-sim *(#.*)?$'
printf '%s\n' "$steps" | grep -Eq "$viewer_line" || fail "README's steps open no viewer"

script=$(printf '%s\n' "$steps" | sed -E -e "s|^OLED=[^ ]*|OLED='$oled'|" \
                                        -e "s|$viewer_line|says_it_has_no_view build/\\1-sim|")

rm -rf "$work"
mkdir -p "$work/steps"
cat >"$work/steps.sh" <<END
says_it_has_no_view() {
  local code=0
  "\$1" 2>viewer.err >/dev/null || code=\$?
  [ "\$code" = 2 ] || { cat viewer.err >&2; echo "\$1: exit \$code, want 2" >&2; return 1; }
  [ "\$(wc -l <viewer.err)" = 1 ] && grep -q "^\${1##*/}: no window: .*no terminal view: .*a headless run needs --frames N\$" viewer.err ||
    { cat viewer.err >&2; echo "\$1: want one line saying why it has no view" >&2; return 1; }
  rm viewer.err
}
$script
END

cd "$work/steps"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
bash -euo pipefail -x "$work/steps.sh" </dev/null || fail "a step failed (the commands above, the last one last)"

cd "$work/steps/hello"
[ -f build-arm/hello.elf ] || fail "no build-arm/hello.elf"
# The list whole before grep reads it: grep -q leaving early would break ctest's pipe.
registered=$(ctest --test-dir build -N)
grep -q 'hello_menu_arm' <<<"$registered" || fail "the screen test does not run on the ARM binary"
built_tests=$(find build -name '*_tests' -type f)
if [ -n "$built_tests" ]; then
  fail "the host build built this project's tests: $(head -3 <<<"$built_tests")"
fi
echo "readme_steps: every step of README's \"Your own firmware\" works"
