#!/bin/sh
# The README's Kubernetes recipe, run in the image packaging/container/Containerfile describes,
# on a machine without a container engine. The image's root file system is made with
# build-root.sh and kept in the build tree (BUILD_DIR/packaging/container/root): made again
# only when the Containerfile or its scripts change, brought up to date with dpkg when only the
# packages do. Each pod of the recipe's Job runs through run-root.sh with the recipe's own
# command, working folder and volumes, as the README has them, over a folder of documents;
# every document is changed once, the Job run again changes nothing, and the image's LibreOffice
# changes a .doc as the image's user. As root, with debootstrap; skipped otherwise.
#
#   check-container.sh BUILD_DIR SOFFICE
#
# The packages are those package_deb leaves in BUILD_DIR/packaging/debs. SOFFICE: the office
# that makes the .doc here, or "-" for none.
set -eu

packaging=$(cd "$(dirname "$0")/.." && pwd)
readme=$packaging/../README.md
build=$(cd "$1" && pwd)
soffice=$2
skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "the image's root is made and entered as root (debootstrap, chroot, mounts)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (tools/deps.sh installs it)"
# The root is made and entered in mount namespaces of their own, which cannot begin where the
# machine's root is no mount of its own (a plain chroot).
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"

debs=$build/packaging/debs
deb=$(ls "$debs"/quillmend_*.deb 2>/dev/null | head -n 1) || true
[ -n "$deb" ] || fail "no packages in $debs (the test package_deb makes them)"
ls "$debs"/quillmend-libreoffice_*.deb >/dev/null 2>&1 ||
    skip "the image takes quillmend-libreoffice too, which a build without the LibreOffice back end does not make"
version=$(dpkg-deb -f "$deb" Version)

echo "== the image's root file system"
cache=$build/packaging/container
root=$cache/root
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
recipe=$(cat "$packaging"/container/Containerfile "$packaging"/container/*.sh | sha256sum | cut -d' ' -f1)
packages=$(cat "$debs"/*.deb | sha256sum | cut -d' ' -f1)
started=$(date +%s)
build_root() {
    rm -f "$cache/recipe.sha256" "$cache/packages.sha256"
    "$packaging/container/build-root.sh" "$debs" "$root" >"$cache/build.log" 2>&1 || {
        tail -n 40 "$cache/build.log" >&2
        fail "build-root.sh could not make the image's root (all of it in $cache/build.log)"
    }
    echo "$recipe" >"$cache/recipe.sha256"
    echo "made it in $(($(date +%s) - started)) s ($(du -sh --one-file-system "$root" | cut -f1)), kept in $root"
}
if [ ! -f "$root.image" ] || [ "$(cat "$cache/recipe.sha256" 2>/dev/null)" != "$recipe" ]; then
    build_root
elif [ "$(cat "$cache/packages.sha256" 2>/dev/null)" != "$packages" ]; then
    # Rebuilt packages keep their version, so apt takes them for installed: dpkg puts them in.
    # Should they need packages the root lacks, the root is made anew.
    if "$packaging/container/run-root.sh" -u 0 --tmpfs /tmp -v "$debs:/tmp/packages" "$root" \
        sh -c 'dpkg -i /tmp/packages/*.deb' >"$cache/refresh.log" 2>&1; then
        echo "the kept root $root took the rebuilt packages in $(($(date +%s) - started)) s"
    else
        build_root
    fi
else
    echo "the kept root $root is up to date"
fi
echo "$packages" >"$cache/packages.sha256"

echo "== the recipe"
job=$(awk '/^```yaml/ { block = 1; text = ""; next }
    block && /^```/ { if (text ~ /kind: Job/) { printf "%s", text; exit } block = 0; next }
    block { text = text $0 "\n" }' "$readme")
[ -n "$job" ] || fail "the README has no Kubernetes Job"
field() {
    printf '%s\n' "$job" | awk -v name="$1:" '$1 == name { $1 = ""; sub(/^ /, ""); print; exit }'
}
image=$(field image)
case $image in
quillmend:"$version" | */quillmend:"$version") ;;
*) fail "the recipe's image is $image, not the quillmend:$version the Containerfile makes" ;;
esac
grep -Fq "build -t quillmend:$version -f packaging/container/Containerfile" "$readme" ||
    fail "the README does not show how quillmend:$version is built from packaging/container/Containerfile"
[ "$(field command)" = '["sh", "-c"]' ] || fail "the recipe's command is $(field command), not sh -c"
# The folded argument (">-"): its lines joined by spaces.
command=$(printf '%s\n' "$job" | awk '
    folded && match($0, /^ */) && RLENGTH > indent { sub(/^ +/, ""); text = text (text == "" ? "" : " ") $0; next }
    folded { exit }
    /^ *- >-$/ { folded = 1; match($0, /^ */); indent = RLENGTH }
    END { print text }')
workdir=$(field workingDir)
pods=$(field completions)
mounts=$(printf '%s\n' "$job" | awk '$1 == "mountPath:" { print $2 }')
documents_at=$(echo "$mounts" | sed -n 1p)
journal_at=$(echo "$mounts" | sed -n 2p)
[ "$workdir" = "$documents_at" ] || fail "the recipe works in $workdir, not in its documents' volume $documents_at"
echo "$image, $pods pods, in $workdir: $command"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM PIPE
# Twenty documents, each naming ACME Ltd twice, and a note the recipe's --ext leaves alone.
mkdir -p "$work/letter/_rels" "$work/letter/word" "$work/contracts" "$work/journal"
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
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Between ACME Ltd and Smith.</w:t></w:r></w:p><w:p><w:r><w:t>ACME Ltd pays.</w:t></w:r></w:p></w:body></w:document>
XML
(cd "$work/letter" && zip -q -X -r "$work/letter.docx" '[Content_Types].xml' _rels word)
for n in $(seq 1 20); do
    folder="$work/contracts/client-$((n % 3))"
    mkdir -p "$folder"
    cp "$work/letter.docx" "$folder/contract-$n.docx"
done
echo "ACME Ltd" >"$work/contracts/notes.txt"
# The volumes belong to the image's user, as a cluster's fsGroup would have them.
image_user=$(awk '$1 == "user" { user = $2 } END { print user }' "$root.image")
owner=$(awk -F: -v user="$image_user" '$1 == user || $3 == user { print $3 ":" $4; exit }' "$root/etc/passwd")
[ -n "$owner" ] && [ "${owner%%:*}" -ne 0 ] || fail "the image's user ($image_user) is root or unknown"
chown -R "$owner" "$work/contracts" "$work/journal"

# pod INDEX: one pod of the Job, its JSON lines appended to pods.jsonl.
pod() {
    status=0
    "$packaging/container/run-root.sh" --tmpfs /tmp -w "$workdir" -e JOB_COMPLETION_INDEX="$1" \
        -v "$work/contracts:$documents_at" -v "$work/journal:$journal_at" "$root" sh -c "$command" \
        >"$work/pod.jsonl" 2>"$work/pod.err" || status=$?
    cat "$work/pod.jsonl" >>"$work/pods.jsonl"
    [ "$status" -eq 0 ] || { cat "$work/pod.err" >&2; fail "pod $1 ended with status $status"; }
}

echo "== the Job's pods"
started=$(date +%s)
: >"$work/pods.jsonl"
index=0
while [ "$index" -lt "$pods" ]; do
    pod "$index"
    index=$((index + 1))
done
echo "$pods pods in $(($(date +%s) - started)) s"
changed=$(grep -c '"type":"document".*"status":"changed"\|"status":"changed".*"type":"document"' "$work/pods.jsonl" || true)
documents=$(grep -c '"type":"document"' "$work/pods.jsonl" || true)
distinct=$(grep -o '"path":"[^"]*"' "$work/pods.jsonl" | sort -u | wc -l)
summaries=$(grep -c '"type":"summary"' "$work/pods.jsonl" || true)
echo "$documents documents reported, $changed changed, $distinct paths, $summaries summaries"
[ "$documents" -eq 20 ] && [ "$changed" -eq 20 ] && [ "$distinct" -eq 20 ] ||
    fail "the $pods pods did not change each of the 20 documents exactly once: $(cat "$work/pods.jsonl")"
[ "$summaries" -eq "$pods" ] || fail "$summaries summaries for $pods pods"
for file in "$work"/contracts/client-*/*.docx; do
    text=$(unzip -p "$file" word/document.xml)
    case $text in
    *"ACME Ltd"*) fail "$file still names ACME Ltd" ;;
    *"Between ACME plc and Smith."*"ACME plc pays."*) ;;
    *) fail "$file does not hold the change: $text" ;;
    esac
    [ "$(stat -c %u:%g "$file")" = "$owner" ] || fail "$file changed its owner to $(stat -c %u:%g "$file")"
done
[ "$(cat "$work/contracts/notes.txt")" = "ACME Ltd" ] || fail "the recipe changed a file its --ext leaves alone"
echo "every document names ACME plc, none ACME Ltd"

# The Job run again (a retry, pods pre-empted): the journal finds every document done.
: >"$work/pods.jsonl"
index=0
while [ "$index" -lt "$pods" ]; do
    pod "$index"
    index=$((index + 1))
done
again=$(grep -c '"status":"done earlier"' "$work/pods.jsonl" || true)
[ "$again" -eq 20 ] && ! grep -q '"status":"changed"' "$work/pods.jsonl" ||
    fail "the Job run again did not find the 20 documents done earlier: $(cat "$work/pods.jsonl")"
echo "the Job run again: the 20 documents done earlier, none changed"

echo "== a .doc through the image's LibreOffice"
if [ "$soffice" = "-" ] || [ ! -x "$soffice" ]; then
    echo "no office here to make a .doc with; left out"
else
    "$soffice" --headless --norestore "-env:UserInstallation=file://$work/convert-profile" --convert-to doc \
        --outdir "$work/legacy" "$work/letter.docx" >/dev/null 2>&1 || true
    [ -f "$work/legacy/letter.doc" ] || fail "$soffice could not make a .doc"
    chown -R "$owner" "$work/legacy"
    status=0
    "$packaging/container/run-root.sh" --tmpfs /tmp -w /srv/legacy -v "$work/legacy:/srv/legacy" "$root" \
        quillmend-batch --json --operation replace --find "ACME Ltd" --text "ACME plc" letter.doc \
        >"$work/legacy.jsonl" 2>"$work/legacy.err" || status=$?
    cat "$work/legacy.jsonl"
    [ "$status" -eq 0 ] && grep -q '"replacements":2.*"status":"changed"\|"status":"changed".*"replacements":2' \
        "$work/legacy.jsonl" || { cat "$work/legacy.err" >&2; fail "the image did not change the .doc (status $status)"; }
fi
echo "the recipe runs in the image"
