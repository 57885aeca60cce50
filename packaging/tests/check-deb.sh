#!/bin/sh
# Builds the .deb from a finished build, unpacks it into a temporary root and checks it:
# lintian finds no error and no warning, every file a user needs is there, every library
# of every program resolves and comes from a package the .deb depends on, the man pages
# render, the programs tell their version, the desktop entry and the AppStream file
# validate, and the program started the way the desktop entry starts it stays up.
#
#   check-deb.sh BUILD_DIR APP_ID PROGRAM...
set -eu

build=$(cd "$1" && pwd)
app_id=$2
shift 2
programs="$*"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "== cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
}
deb=$(ls "$work"/out/*.deb)
echo "built $(basename "$deb")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

echo "== lintian"
# Overrides, where any are needed, live in the package with a reason each.
if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error,warning --info "$deb" >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    if [ "$status" -ne 0 ]; then
        fail "lintian $(lintian --print-version) reports errors or warnings"
    else
        echo "lintian $(lintian --print-version): no errors, no warnings"
    fi
else
    fail "lintian is not installed (tools/deps.sh installs it)"
fi
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$root/usr/share/doc/quillmend/changelog.gz" 2>/dev/null | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest entry is for '$changelog_version', the package is $version"

echo "== contents"
for path in usr/share/doc/quillmend/copyright usr/share/doc/quillmend/changelog.gz \
    usr/share/bash-completion/completions/quillmend-batch \
    usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/quillmend.svg usr/share/icons/hicolor/48x48/apps/quillmend.png \
    usr/share/icons/hicolor/256x256/apps/quillmend.png usr/share/quillmend/Samples \
    usr/share/quillmend/HAND-M.CUR usr/share/quillmend/drag.ico usr/share/quillmend/quillmend.png; do
    [ -e "$root/$path" ] || fail "the package lacks /$path"
done
[ -n "$(ls "$root/usr/share/quillmend/Samples" 2>/dev/null)" ] || fail "the package's Samples folder is empty"
# The samples ship as made, not as a run in the build tree may have left them.
samples_source=$(cd "$(dirname "$0")/../../samples" && pwd)
for sample in "$root"/usr/share/quillmend/Samples/*; do
    cmp -s "$sample" "$samples_source/$(basename "$sample")" ||
        fail "the packaged sample $(basename "$sample") differs from samples/$(basename "$sample")"
done
for program in $programs; do
    [ -x "$root/usr/bin/$program" ] || fail "the package lacks /usr/bin/$program"
done

echo "== libraries"
# Packages that every Debian system has, or that the named ones pull in themselves.
essential=" libc6 libgcc-s1 libstdc++6 "
for program in $programs; do
    binary="$root/usr/bin/$program"
    [ -f "$binary" ] || continue
    if ldd "$binary" | grep -q "not found"; then
        fail "$program: libraries do not resolve:"
        ldd "$binary" | grep "not found" >&2
    fi
    for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
        library=$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 }')
        [ -n "$library" ] || continue
        owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | head -n 1 | cut -d: -f1) || owner=""
        [ -n "$owner" ] || owner=$(dpkg -S "$library" 2>/dev/null | head -n 1 | cut -d: -f1) || owner=""
        if [ -z "$owner" ]; then
            fail "$program: $soname ($library) belongs to no package"
        elif ! echo " $essential " | grep -q " $owner " &&
            ! echo ", $depends," | grep -Eq "[ ,]$owner( |,)"; then
            fail "$program: $soname comes from $owner, which Depends does not name"
        fi
    done
done
# libqt6gui6 also carries the "ico" image plugin that reads the pointer files; plugins are
# loaded at run time, where no library check sees them.
for package in libqt6widgets6 libqt6gui6 libzip4 libdeflate0 libpugixml1v5 fonts-liberation2; do
    echo ", $depends," | grep -Eq "[ ,]$package( |,)" || fail "Depends does not name $package"
done

echo "== man pages and --version"
for program in $programs; do
    page=$(MANPATH="$root/usr/share/man" MANWIDTH=80 man -P cat "$program" 2>&1) ||
        fail "man $program does not render: $page"
    echo "$page" | grep -q -- "--version" || fail "man $program does not describe --version"
    shown=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/$program" --version 2>&1 | head -n 1) || shown=""
    [ "$shown" = "$program (Quillmend) $version" ] ||
        fail "$program --version says '$shown' instead of '$program (Quillmend) $version'"
done
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream file does not give the licence"

echo "== desktop entry and AppStream"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry does not validate"
grep -q '^MimeType=' "$root/usr/share/applications/$app_id.desktop" && fail "the desktop entry names MIME types"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream file does not validate"

echo "== start from the desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app_id.desktop" | head -n 1)
# The unpacked program, started as a user who cannot change the installed samples, in a
# home of its own; it must still be running after a few seconds.
home="$work/home"
mkdir -p "$home"
as_user=""
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chown nobody "$home"
    chmod 700 "$home"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
status=0
# shellcheck disable=SC2086 # the Exec line and the user switch are word lists
env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    timeout 5 $as_user $exec_line >"$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/run.log" >&2
    fail "'$exec_line' from the desktop entry ended with status $status instead of staying up"
fi
if [ -n "$as_user" ]; then
    copy=$(find "$home/.local/share" -type d -name Samples 2>/dev/null | head -n 1)
    if [ -z "$copy" ]; then
        fail "no per-user copy of the read-only installed samples was made"
    elif [ "$(ls "$copy" | wc -l)" -ne "$(ls "$root/usr/share/quillmend/Samples" | wc -l)" ]; then
        fail "the per-user copy $copy does not hold every sample"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of the package failed" >&2
    exit 1
fi
echo "the package passed every check"
