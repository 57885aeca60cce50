#!/bin/sh
# Installs the built packages on this machine with apt, asks both programs for their version,
# renders a man page and tries the bash completion, changes a .doc through LibreOffice when
# quillmend-libreoffice is among them, starts the program the way its desktop entry does, as
# an ordinary user on a virtual X screen, and removes the packages again.
# Changes the system, so it is run by hand (as root), not by the test suite.
#
#   packaging/tests/apt-install-check.sh path/to/quillmend_<version>_amd64.deb \
#       [path/to/quillmend-libreoffice_<version>_amd64.deb]
set -eu

debs=""
for file in "$@"; do
    debs="$debs $(readlink -f "$file")"
done
[ -n "$debs" ] || { echo "name the .deb files to install" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: apt installs the package" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    apt-get remove -y -qq quillmend quillmend-libreoffice >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC2086 # the packages are a word list
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $debs
quillmend --version | head -n 1
quillmend-batch --version | head -n 1
MANWIDTH=80 man -P cat quillmend-batch | grep -q -- '--files-from' ||
    { echo "FAIL: man quillmend-batch does not render from the installed package" >&2; exit 1; }
echo "man quillmend-batch renders: $(MANWIDTH=80 man -P cat quillmend-batch | sed -n 4p | sed 's/^ *//')"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    # bash-completion loads a command's completion from its folder when first asked.
    offered=$(bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader quillmend-batch
        COMP_WORDS=(quillmend-batch --operation remove-l); COMP_CWORD=2; COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}; _quillmend_batch quillmend-batch remove-l --operation; echo "${COMPREPLY[*]}"')
    [ -n "$offered" ] || { echo "FAIL: the installed completion offers nothing after --operation" >&2; exit 1; }
    echo "completion after '--operation remove-l': $offered"
fi
if dpkg-query -W -f='${Status}' quillmend-libreoffice 2>/dev/null | grep -q "install ok installed"; then
    # A sample made a .doc by the installed office, then changed through the installed module.
    sample=$(ls /usr/share/quillmend/Samples/*.docx | head -n 1)
    soffice --headless --norestore "-env:UserInstallation=file://$work/convert-profile" --convert-to doc \
        --outdir "$work/legacy" "$sample" >/dev/null 2>&1
    legacy=$(ls "$work"/legacy/*.doc)
    result=$(quillmend-batch --operation collapse-spaces "$legacy" 2>&1) ||
        { echo "$result"; echo "FAIL: the installed quillmend-libreoffice did not change a .doc" >&2; exit 1; }
    echo "a .doc through quillmend-libreoffice: $(echo "$result" | head -n 1)"
fi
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
