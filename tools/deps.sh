#!/bin/sh
# Installs what building, running and testing Quillmend needs on Debian 12.
set -e
# libdeflate packs the parts a change rewrote (libzip takes them over as packed bytes);
# libssl-dev gives libcrypto, whose SHA-256 identifies the documents a journalled run reads and writes.
# libqt6gui6 carries Qt's "ico" image plugin, which reads the window's pointer files.
# help2man makes the man pages; lintian, man-db and bash-completion check the package.
# LibreOffice Writer (not the -nogui variant) and its SDK: the back end for .doc, .rtf and .odt.
packages="build-essential cmake ninja-build pkg-config qt6-base-dev libqt6gui6 libzip-dev libdeflate-dev libpugixml-dev libpcre2-dev libssl-dev libgtest-dev
  fonts-liberation2 zip unzip dpkg-dev file desktop-file-utils appstream python3
  help2man lintian man-db bash-completion
  libreoffice-core libreoffice-writer libreoffice-dev"
# python-docx opens the tracked outputs in the LibreOffice revision check; GNU parallel
# retries the shards of a run in the journal test; python3-uno lets tools/office_tracked.py
# have LibreOffice accept or reject all tracked changes (the OpenDocument engine's check).
packages="$packages python3-docx parallel python3-uno"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
as_root=""
[ "$(id -u)" -ne 0 ] && as_root="sudo"
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
