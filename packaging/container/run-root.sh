#!/bin/sh
# Runs a command in a root file system made by build-root.sh as a container engine runs it in
# the image: as the image's user, in its working folder, with its environment, the kernel's
# file systems, the host's name service files and the given volumes mounted. The mounts are
# made in a mount namespace of their own, so they end with the command, however it ends. As root.
#
#   run-root.sh [-u USER] [-w DIR] [-e NAME=VALUE]... [-v HOST_PATH:PATH]... [--tmpfs PATH]...
#               ROOT COMMAND [ARGUMENT...]
#
# The options mean what they mean to podman run. Unlike a container, the root is not a copy:
# what the command writes outside the volumes and the tmpfs stays in it.
set -eu

die() {
    echo "run-root.sh: $*" >&2
    exit 125
}

if [ "${1:-}" != --in-namespace ]; then
    [ "$(id -u)" -eq 0 ] || die "run as root: the mounts and chroot need it"
    exec unshare --mount --propagation private -- "$0" --in-namespace "$@"
fi
shift

user=""
workdir=""
environment=""
volumes=""
tmpfs=""
while [ $# -gt 0 ]; do
    case $1 in
    -u) user=$2 && shift 2 ;;
    -w) workdir=$2 && shift 2 ;;
    -e) environment="$environment
$2" && shift 2 ;;
    -v) volumes="$volumes
$2" && shift 2 ;;
    --tmpfs) tmpfs="$tmpfs
$2" && shift 2 ;;
    --) shift && break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || die "usage: run-root.sh [OPTION...] ROOT COMMAND [ARGUMENT...]"
root=$(cd "$1" && pwd)
shift
config="$root.image"
[ -f "$config" ] || die "$config is missing: make the root with build-root.sh"

# What the image says (the last of each, as in a build), unless the options say otherwise.
image_user=0
image_workdir=/
image_environment=""
while read -r key value; do
    case $key in
    user) image_user=$value ;;
    workdir) image_workdir=$value ;;
    env) image_environment="$image_environment
$value" ;;
    esac
done <"$config"
user=${user:-$image_user}
workdir=${workdir:-$image_workdir}
# The user by name or number, as the image's own /etc/passwd has it.
entry=$(awk -F: -v user="$user" '$1 == user || $3 == user { print $3 ":" $4 ":" $6; exit }' "$root/etc/passwd")
if [ -z "$entry" ]; then
    case $user in
    *[!0-9]*) die "no user $user in the image" ;;
    *) entry="$user:0:/" ;;
    esac
fi
uid=${entry%%:*}
rest=${entry#*:}
gid=${rest%%:*}
home=${rest#*:}

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t sysfs -o ro sysfs "$root/sys"
for file in /etc/resolv.conf /etc/hosts; do
    [ -e "$root$file" ] || : >"$root$file"
    mount --bind "$file" "$root$file"
done
while IFS= read -r path; do
    [ -n "$path" ] || continue
    mkdir -p "$root$path"
    mount -t tmpfs -o mode=1777 tmpfs "$root$path"
done <<LIST
$tmpfs
LIST
while IFS= read -r volume; do
    [ -n "$volume" ] || continue
    host=${volume%%:*}
    path=${volume#*:}
    [ -e "$host" ] || die "no $host to mount at $path"
    mkdir -p "$root$path"
    mount --bind "$host" "$root$path"
done <<LIST
$volumes
LIST

# env -i NAME=VALUE... sh -c 'cd DIR && exec COMMAND': the later of two settings wins.
# shellcheck disable=SC2016 # expanded by the shell in the root
set -- /bin/sh -c 'cd "$1" || exit 125; shift; exec "$@"' sh "$workdir" "$@"
assignments=$(printf '%s\n' "HOME=$home" "$image_environment" "$environment" |
    awk 'NF { lines[n++] = $0 } END { for (i = n - 1; i >= 0; --i) print lines[i] }')
while IFS= read -r assignment; do
    [ -n "$assignment" ] && set -- "$assignment" "$@"
done <<LIST
$assignments
LIST
exec chroot --userspec="$uid:$gid" --groups="$gid" "$root" /usr/bin/env -i "$@"
