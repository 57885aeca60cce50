#!/bin/sh
# Installs a built .deb on this machine with apt, starts the program the way its desktop
# entry does, as an ordinary user on a virtual X screen, and removes the package again.
# Changes the system, so it is run by hand (as root), not by the test suite.
#
#   packaging/tests/apt-install-check.sh path/to/quillmend_<version>_amd64.deb
set -eu

deb=$(readlink -f "$1")
[ "$(id -u)" -eq 0 ] || { echo "run as root: apt installs the package" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    apt-get remove -y -qq quillmend >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
desktop=$(ls /usr/share/applications/*.desktop | xargs grep -l '^Exec=quillmend' | head -n 1)
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
echo "desktop entry $desktop starts: $exec_line"

home="$work/home"
mkdir -p "$home"
chown nobody "$home"
chmod 700 "$home"
status=0
# shellcheck disable=SC2086 # the Exec line is a word list
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" \
    timeout 8 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    xvfb-run -a $exec_line >"$work/run.log" 2>&1 || status=$?
cat "$work/run.log"
[ "$status" -eq 124 ] || { echo "FAIL: the program ended with status $status instead of staying up" >&2; exit 1; }
copy="$home/.local/share/quillmend/Samples"
[ -n "$(ls "$copy" 2>/dev/null)" ] || { echo "FAIL: no per-user copy of the samples in $copy" >&2; exit 1; }
echo "per-user samples: $(ls "$copy" | tr '\n' ' ')"
echo "the installed package starts from its desktop entry"
