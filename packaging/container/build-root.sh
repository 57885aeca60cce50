#!/bin/sh
# Makes the root file system of the image that the Containerfile beside this script describes,
# without a registry or a container engine. As root:
#
#   packaging/container/build-root.sh CONTEXT ROOT
#
# CONTEXT is the folder the image is built from (the .deb packages, packaging/make-debs.sh puts
# them in one); ROOT is made anew. FROM debian:12-slim is laid down with debootstrap and made
# slim as that image is made; COPY, RUN, ENV, USER and WORKDIR then do what an image build does
# with them, RUN through run-root.sh (a chroot). What ENV, USER and WORKDIR leave for the
# programs run in it goes to ROOT.image, which run-root.sh reads.
#
# QUILLMEND_DEBIAN_MIRROR and QUILLMEND_DEBIAN_SECURITY_MIRROR name other mirrors than
# deb.debian.org's.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
containerfile=$here/Containerfile
mirror=${QUILLMEND_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${QUILLMEND_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

die() {
    echo "build-root.sh: $*" >&2
    exit 1
}

[ $# -eq 2 ] || die "usage: build-root.sh CONTEXT ROOT"
context=$(cd "$1" && pwd)
root=$2
[ "$(id -u)" -eq 0 ] || die "run as root: debootstrap and chroot need it"
command -v debootstrap >/dev/null || die "needs debootstrap (apt install debootstrap)"
[ "$(cd "$root" 2>/dev/null && pwd)" != / ] || die "will not make the root at /"
started=$(date +%s)

# The instructions one a line: continued lines joined, comments and empty lines left out.
instructions=$(awk '
    /^[ \t]*#/ { next }
    { line = line $0 }
    /\\[ \t]*$/ { sub(/\\[ \t]*$/, "", line); next }
    line ~ /[^ \t]/ { print line }
    { line = "" }' "$containerfile")

# One that another run left, mounts included (debootstrap's own are in a namespace that ended
# with it, so none is left; --one-file-system makes sure).
rm -rf --one-file-system "$root" "$root.image"
mkdir -p "$root"
config="$root.image"
: >"$config"

from() {
    case $1 in
    */debian:12-slim | debian:12-slim | */debian:bookworm-slim | debian:bookworm-slim) ;;
    *) die "FROM $1: only Debian 12 slim can be made here" ;;
    esac
    echo "== debootstrap bookworm from $mirror"
    # debootstrap mounts the kernel's file systems in the root while it works: in a namespace
    # of its own they go when it ends.
    unshare --mount --propagation private -- debootstrap --variant=minbase \
        --arch="$(dpkg --print-architecture)" bookworm "$root" "$mirror"
    # What makes the slim image slim: no documentation but the copyright files, no manuals,
    # no translations, now or from the packages installed later.
    cat >"$root/etc/dpkg/dpkg.cfg.d/slim" <<'CFG'
path-exclude /usr/share/doc/*
path-include /usr/share/doc/*/copyright
path-exclude /usr/share/groff/*
path-exclude /usr/share/info/*
path-exclude /usr/share/linda/*
path-exclude /usr/share/lintian/overrides/*
path-exclude /usr/share/locale/*
path-exclude /usr/share/man/*
CFG
    find "$root/usr/share/doc" -mindepth 2 ! -type d ! -name copyright -delete
    find "$root/usr/share/doc" -mindepth 1 -type d -empty -delete
    for folder in groff info linda lintian/overrides locale man; do
        [ ! -d "$root/usr/share/$folder" ] || find "$root/usr/share/$folder" -mindepth 1 -delete
    done
    # The image's sources: the release, its updates and its security updates.
    rm -f "$root/etc/apt/sources.list"
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    rm -rf "$root"/var/lib/apt/lists/* "$root"/var/cache/apt/archives/*.deb
    echo "env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" >>"$config"
}

copy() {
    set -f
    # shellcheck disable=SC2086 # the sources and the target are a word list
    set -- $1
    set +f
    [ $# -ge 2 ] || die "COPY needs a source and a target"
    for target; do :; done
    case $target in
    */) mkdir -p "$root$target" ;;
    esac
    while [ $# -gt 1 ]; do
        found=0
        for file in "$context"/$1; do
            [ -e "$file" ] || continue
            cp -a "$file" "$root$target"
            found=1
        done
        [ "$found" -eq 1 ] || die "COPY: nothing in $context matches $1"
        shift
    done
}

while IFS= read -r line; do
    keyword=${line%%[ 	]*}
    arguments=$(printf '%s' "${line#"$keyword"}" | sed 's/^[ \t]*//')
    echo "== $keyword $arguments"
    case $keyword in
    FROM) from "$arguments" ;;
    COPY) copy "$arguments" ;;
    RUN) "$here/run-root.sh" "$root" /bin/sh -c "$arguments" ;;
    ENV)
        set -f
        for assignment in $arguments; do
            case $assignment in
            *=*) echo "env $assignment" >>"$config" ;;
            *) die "ENV $arguments: give NAME=VALUE" ;;
            esac
        done
        set +f
        ;;
    USER) echo "user $arguments" >>"$config" ;;
    WORKDIR)
        mkdir -p "$root$arguments"
        echo "workdir $arguments" >>"$config"
        ;;
    *) die "$keyword is not among the instructions made here" ;;
    esac
done <<LIST
$instructions
LIST

echo "made $root ($(du -sh --one-file-system "$root" | cut -f1)) in $(($(date +%s) - started)) s"
