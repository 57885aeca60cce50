#!/bin/sh
# Builds the .deb packages from a finished build (quillmend, and quillmend-libreoffice where
# the back end is built) into BUILD_DIR/packaging/debs, unpacks them into temporary roots and
# checks them: lintian finds no error and no warning in either, every file a user needs is in
# its package, every library of every program and of the module resolves and comes from a
# package its .deb depends on, the programs link no UNO, the man pages render, the programs tell
# their version, the desktop entry and the AppStream file validate, quillmend alone changes a
# .docx and an .rtf and says what to install for a .doc, both together change a .doc while a
# .docx and .rtf run maps no UNO library, and the program started the way the desktop entry
# starts it stays up.
#
#   check-deb.sh BUILD_DIR APP_ID SOFFICE PROGRAM...
#
# SOFFICE: the office the build was made for, or "-" for a build without the back end.
set -eu

build=$(cd "$1" && pwd)
app_id=$2
soffice=$3
shift 3
programs="$*"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Whether a Depends-like field ($1) names package $2.
names() {
    echo ", $1," | grep -Eq "[ ,]$2( |,)"
}

echo "== cpack"
# Into the build tree, where the container test takes them from.
debs="$build/packaging/debs"
sh "$(dirname "$0")/../make-debs.sh" "$build" "$debs" || {
    echo "FAIL: cpack could not build the packages" >&2
    exit 1
}
deb=$(ls "$debs"/quillmend_*.deb)
module_deb=$(ls "$debs"/quillmend-libreoffice_*.deb 2>/dev/null || true)
echo "built $(cd "$debs" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')"
if [ "$soffice" = "-" ]; then
    [ -z "$module_deb" ] || fail "a build without the LibreOffice back end made $(basename "$module_deb")"
    module_deb=""
elif [ -z "$module_deb" ]; then
    echo "FAIL: no quillmend-libreoffice package was built" >&2
    exit 1
fi

# root: every package unpacked; alone: the quillmend package alone.
root="$work/root"
alone="$work/alone"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$deb" "$alone"
[ -z "$module_deb" ] || dpkg-deb -x "$module_deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "quillmend Depends: $depends"
if [ -n "$module_deb" ]; then
    module_depends=$(dpkg-deb -f "$module_deb" Depends)
    echo "quillmend-libreoffice Depends: $module_depends"
fi

echo "== lintian"
# Overrides, where any are needed, live in the package with a reason each.
if command -v lintian >/dev/null; then
    # Both packages in one run: lintian's own start is most of its time.
    status=0
    lintian --fail-on error,warning --info "$deb" $module_deb >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    names_checked=$(for package in "$deb" $module_deb; do basename "$package"; done | tr '\n' ' ')
    if [ "$status" -ne 0 ]; then
        fail "lintian $(lintian --print-version) reports errors or warnings in $names_checked"
    else
        echo "lintian $(lintian --print-version): no errors, no warnings in $names_checked"
    fi
else
    fail "lintian is not installed (tools/deps.sh installs it)"
fi
version=$(dpkg-deb -f "$deb" Version)
docs="quillmend"
[ -z "$module_deb" ] || docs="$docs quillmend-libreoffice"
for package in $docs; do
    changelog_version=$(zcat "$root/usr/share/doc/$package/changelog.gz" 2>/dev/null | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
    [ "$changelog_version" = "$version" ] ||
        fail "$package's changelog's latest entry is for '$changelog_version', the package is $version"
done

echo "== contents"
for path in usr/share/doc/quillmend/copyright usr/share/doc/quillmend/changelog.gz \
    usr/share/bash-completion/completions/quillmend-batch \
    usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/quillmend.svg usr/share/icons/hicolor/48x48/apps/quillmend.png \
    usr/share/icons/hicolor/256x256/apps/quillmend.png usr/share/quillmend/Samples \
    usr/share/quillmend/HAND-M.CUR usr/share/quillmend/drag.ico usr/share/quillmend/quillmend.png; do
    [ -e "$alone/$path" ] || fail "the quillmend package lacks /$path"
done
[ -n "$(ls "$alone/usr/share/quillmend/Samples" 2>/dev/null)" ] || fail "the package's Samples folder is empty"
# The samples ship as made, not as a run in the build tree may have left them.
samples_source=$(cd "$(dirname "$0")/../../samples" && pwd)
for sample in "$alone"/usr/share/quillmend/Samples/*; do
    cmp -s "$sample" "$samples_source/$(basename "$sample")" ||
        fail "the packaged sample $(basename "$sample") differs from samples/$(basename "$sample")"
done
for program in $programs; do
    [ -x "$alone/usr/bin/$program" ] || fail "the quillmend package lacks /usr/bin/$program"
done
if [ -e "$alone/usr/lib/quillmend" ]; then
    fail "the quillmend package holds /usr/lib/quillmend, which is quillmend-libreoffice's"
fi
module=""
if [ -n "$module_deb" ]; then
    module="$root/usr/lib/quillmend/quillmend-libreoffice.so"
    for path in usr/lib/quillmend/quillmend-libreoffice.so usr/lib/quillmend/quillmend-office.so \
        usr/lib/quillmend/quillmend-office.rdb usr/lib/quillmend/quillmend-office.component \
        usr/share/doc/quillmend-libreoffice/copyright usr/share/doc/quillmend-libreoffice/changelog.gz; do
        [ -e "$root/$path" ] || fail "the quillmend-libreoffice package lacks /$path"
    done
    others=$(dpkg-deb -c "$module_deb" | awk '{ print $6 }' | grep -v '/$' |
        grep -Ev '^\./usr/(lib/quillmend|share/doc/quillmend-libreoffice|share/lintian/overrides)/' || true)
    [ -z "$others" ] || fail "the quillmend-libreoffice package holds files of another's: $others"
    names "$(dpkg-deb -f "$deb" Recommends)" quillmend-libreoffice ||
        fail "quillmend does not recommend quillmend-libreoffice"
    echo ", $module_depends," | grep -Fq " quillmend (= $version)," ||
        fail "quillmend-libreoffice does not depend on quillmend (= $version)"
    names "$module_depends" libreoffice-writer || fail "quillmend-libreoffice does not depend on libreoffice-writer"
fi

echo "== libraries"
# Packages that every Debian system has, or that the named ones pull in themselves.
essential=" libc6 libgcc-s1 libstdc++6 "
# check_libraries FILE DEPENDS: every library FILE needs resolves, from a package DEPENDS names.
check_libraries() {
    binary=$1
    field=$2
    label=${binary#"$root"/}
    ldd "$binary" >"$work/ldd" 2>&1 || true
    if grep -q "not found" "$work/ldd"; then
        fail "$label: libraries do not resolve:"
        grep "not found" "$work/ldd" >&2
    fi
    # soname, the library's path and its resolved path, one line each; then every path's
    # package asked of dpkg in one call (a call reads every package's file list).
    : >"$work/needed"
    for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
        library=$(awk -v so="$soname" '$1 == so { print $3 }' "$work/ldd")
        [ -n "$library" ] || continue
        echo "$soname $library $(readlink -f "$library")" >>"$work/needed"
    done
    [ -s "$work/needed" ] || return 0
    # dpkg -S prints "package[, package]: path" for the paths it knows; it fails when one is unknown.
    dpkg -S $(awk '{ print $2; print $3 }' "$work/needed" | sort -u) >"$work/owners" 2>/dev/null || true
    while read -r soname library resolved; do
        owner=$(awk -v path="$resolved" '$NF == path { split($0, owner, ":"); print owner[1]; exit }' "$work/owners")
        [ -n "$owner" ] || owner=$(awk -v path="$library" '$NF == path { split($0, owner, ":"); print owner[1]; exit }' "$work/owners")
        if [ -z "$owner" ]; then
            fail "$label: $soname ($library) belongs to no package"
        elif ! echo " $essential " | grep -q " $owner " && ! names "$field" "$owner"; then
            fail "$label: $soname comes from $owner, which its package's Depends does not name"
        fi
    done <"$work/needed"
}
for program in $programs; do
    binary="$root/usr/bin/$program"
    [ -f "$binary" ] || continue
    check_libraries "$binary" "$depends"
    # The back end is loaded when a document needs it: the programs neither link UNO nor
    # look in LibreOffice's folder.
    uno=$(objdump -p "$binary" | awk '$1 == "NEEDED" && $2 ~ /^libuno/ { print $2 }')
    [ -z "$uno" ] || fail "$program links UNO: $uno"
    if readelf -d "$binary" | grep -q 'R[UN]*PATH'; then
        fail "$program has a run path: $(readelf -d "$binary" | grep 'R[UN]*PATH')"
    fi
done
if echo "$depends" | grep -Eq '(^|[ ,])(libuno|libreoffice)'; then
    fail "quillmend depends on LibreOffice: $depends"
fi
# libqt6gui6 also carries the "ico" image plugin that reads the pointer files; plugins are
# loaded at run time, where no library check sees them.
for package in libqt6widgets6 libqt6gui6 libzip4 fonts-liberation2; do
    names "$depends" "$package" || fail "Depends does not name $package"
done
# libdeflate and pugixml are linked from their archives unless the build asked for the shared
# ones: then the libraries' check above holds the Depends to them; else the copyright file
# carries their notices.
for library in libdeflate pugixml; do
    if ! objdump -p "$root/usr/bin/quillmend-batch" | awk '$1 == "NEEDED"' | grep -q "$library"; then
        grep -q "($library)" "$root/usr/share/doc/quillmend/copyright" ||
            fail "quillmend holds $library but its copyright file does not name it"
    fi
done
if [ -n "$module" ]; then
    check_libraries "$module" "$module_depends"
    # Its copies of our own layers stay inside it: the entry point is all it exports.
    exported=$(nm -D --defined-only "$module" | awk '{ print $3 }' | tr '\n' ' ')
    [ "$exported" = "quillmend_libreoffice_module " ] ||
        fail "the module exports more than its entry point: $exported"
fi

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

echo "== changing documents"
# A .docx with "Alice" twice, made here; quillmend-batch replaces her with Bob.
mkdir -p "$work/letter/_rels" "$work/letter/word" "$work/docs" "$work/home-batch"
cat >"$work/letter/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>
XML
cat >"$work/letter/_rels/.rels" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>
XML
cat >"$work/letter/word/document.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Dear Alice,</w:t></w:r></w:p><w:p><w:r><w:t>Alice wrote.</w:t></w:r></w:p></w:body></w:document>
XML
(cd "$work/letter" && zip -q -X -r "$work/letter.docx" '[Content_Types].xml' _rels word)
# batch ROOT NAME...: quillmend-batch of ROOT replaces Alice in copies of the named
# documents, in a clean environment; its output and what the loader said go to files.
batch() {
    batch_root=$1
    shift
    rm -rf "$work/docs" && mkdir -p "$work/docs"
    batch_files=""
    for name in "$@"; do
        cp "$work/$name" "$work/docs/$name"
        batch_files="$batch_files $work/docs/$name"
    done
    batch_status=0
    # shellcheck disable=SC2086 # the files are a word list
    rm -rf "$work/loader" && mkdir -p "$work/loader"
    # A sanitizer build's run-time settings (UNO's own leaks suppressed) go along.
    env -i PATH=/usr/bin:/bin HOME="$work/home-batch" LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/loader/pid" \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        "$batch_root/usr/bin/quillmend-batch" --operation replace --find Alice --text Bob $batch_files \
        >"$work/batch.log" 2>&1 || batch_status=$?
    cat "$work"/loader/* >"$work/loader.log" 2>/dev/null || true
}
# "Dear Bob," in the changed .docx.
replaced() {
    unzip -p "$work/docs/letter.docx" word/document.xml | grep -q 'Dear Bob,'
}
# The same letter in RTF, which the built-in RTF engine changes without the office.
printf '{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Dear Alice,\\par Alice wrote.\\par}' >"$work/letter.rtf"
# A Word 97-2003 document by its first bytes: quillmend alone refuses it before reading on.
printf '\320\317\021\340\241\261\032\341' >"$work/legacy.doc"
head -c 512 /dev/zero >>"$work/legacy.doc"

batch "$alone" letter.docx letter.rtf legacy.doc
cat "$work/batch.log"
[ "$batch_status" -eq 1 ] || fail "quillmend alone ended with status $batch_status on a .docx, an .rtf and a .doc, not 1"
replaced || fail "quillmend alone did not change the .docx"
grep -q 'Dear Bob,' "$work/docs/letter.rtf" || fail "quillmend alone did not change the .rtf"
if [ -n "$module_deb" ]; then
    grep -Fq '"legacy.doc" is a Word 97-2003 document (.doc), which is changed through LibreOffice, but Quillmend'"'"'s LibreOffice support is not installed. Install the quillmend-libreoffice package (Debian: apt install quillmend-libreoffice) to change it.' "$work/batch.log" ||
        fail "quillmend alone does not say to install quillmend-libreoffice for a .doc"
else
    grep -Fq '"legacy.doc" is a Word 97-2003 document (.doc); this build of Quillmend changes only' "$work/batch.log" ||
        fail "a build without the back end does not say it changes only .docx documents"
fi

if [ -n "$module_deb" ]; then
    # A .docx and .rtf run maps no UNO library, and a .doc run does (and changes it).
    batch "$root" letter.docx letter.rtf
    [ "$batch_status" -eq 0 ] && replaced || { cat "$work/batch.log" >&2; fail "both packages: the .docx was not changed"; }
    grep -q 'libc\.so\.6' "$work/loader.log" || fail "LD_DEBUG=libs showed nothing of the .docx run"
    if grep -q 'libuno' "$work/loader.log"; then
        fail "a .docx and .rtf run loaded UNO: $(grep 'libuno' "$work/loader.log" | head -n 3)"
    fi
    "$soffice" --headless --norestore "-env:UserInstallation=file://$work/convert-profile" --convert-to doc \
        --outdir "$work/converted" "$work/letter.docx" >/dev/null 2>&1 || true
    if [ -f "$work/converted/letter.doc" ]; then
        cp "$work/converted/letter.doc" "$work/letter.doc"
        batch "$root" letter.doc
        cat "$work/batch.log"
        [ "$batch_status" -eq 0 ] && grep -q '^changed .*letter.doc (2 replacements' "$work/batch.log" ||
            fail "both packages: the .doc was not changed (status $batch_status)"
        grep -q 'libuno_sal' "$work/loader.log" || fail "a .doc run did not load UNO through the module"
    else
        fail "$soffice could not convert the test letter to .doc"
    fi
fi

echo "== start from the desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$alone/usr/share/applications/$app_id.desktop" | head -n 1)
# The unpacked quillmend package alone, started as a user who cannot change the installed
# samples, in a home of its own; it must still be running after a few seconds.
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
env -i PATH="$alone/usr/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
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
    elif [ "$(ls "$copy" | wc -l)" -ne "$(ls "$alone/usr/share/quillmend/Samples" | wc -l)" ]; then
        fail "the per-user copy $copy does not hold every sample"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of the packages failed" >&2
    exit 1
fi
echo "the packages passed every check"
