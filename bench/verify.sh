#!/usr/bin/env bash
# Verify speed: `cdkorv-cli verify` of a volume of large files beside the programs a user would run to
# read the same bytes with the same checksum: for a volume recorded with CRC32 only, GNU cksum (the
# CRC32 pass every system has; its CRC is POSIX's, the same work per byte) and rhash --crc32 (the
# very CRC32 the catalogue stores); for one recorded with MD5, md5sum. Each peer runs over the
# tree's files as `find -exec ... {} +` does. The goal is verify within 1.1 x cksum and md5sum.
#
# The tree (CDK_BENCH_VERIFY_MB, 2048 MiB by default: 16 files of 128 MiB) is made in a temporary
# folder and read from the page cache, warm, as the other scan benchmarks are; it is removed
# afterwards. CDK_BENCH_VERIFY_MB=7168 makes a tree of 7 GiB, which this machine's memory (24 GiB)
# still caches. Times are the best of three runs; the whole takes about a minute at 2 GiB.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
CLI=$BENCH_BIN/cdkorv-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

megabytes=${CDK_BENCH_VERIFY_MB:-2048}
files=16
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree"
# Written in large blocks, as a copied file is: the page cache then holds it in large folios.
for i in $(seq 1 "$files"); do
  dd if=/dev/urandom of="$tree/file$i.bin" bs=4M count=$((megabytes / files / 4)) iflag=fullblock status=none
done
sync
cat "$tree"/* >/dev/null

db=$work/db
"$CLI" --db "$db" add "$tree" --name crc --crc-only >/dev/null 2>&1
"$CLI" --db "$db" add "$tree" --name md5 --md5 >/dev/null 2>&1
# A verification that found anything but unchanged files would time another job.
for volume in crc md5; do
  "$CLI" --db "$db" verify "$volume" 2>&1 >/dev/null | grep -q "^Verified .*: $files unchanged, 0 decayed, 0 changed, 0 missing, 0 unreadable, 0 new$" ||
    { echo "verify $volume did not find the tree as recorded" >&2; exit 1; }
done

label="verify ${megabytes} MiB ($files files)"
verify_crc() { "$CLI" --db "$db" verify crc; }
verify_md5() { "$CLI" --db "$db" verify md5; }
ours=$(seconds verify_crc)
line "$label, CRC32" "$ours" "find -exec cksum {} +" "$(seconds find "$tree" -type f -exec cksum {} +)" "<= 1.1"
line "$label, CRC32" "$ours" "find -exec rhash --crc32 {} +" "$(seconds find "$tree" -type f -exec rhash --crc32 {} +)" "-"
ours=$(seconds verify_md5)
line "$label, CRC32 and MD5" "$ours" "find -exec md5sum {} +" "$(seconds find "$tree" -type f -exec md5sum {} +)" "<= 1.1"
